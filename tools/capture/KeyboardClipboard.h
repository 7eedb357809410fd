#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

// The clipboard as a Wayland desktop keeps it: it takes a new selection only from the program whose
// window has the keyboard, and drops any other without a word. Where that holds and no window of this
// process has the keyboard, a copy first asks for the front and is made once the keyboard comes,
// within a bound; elsewhere it is made at once.
class KeyboardClipboard : public QObject {
    Q_OBJECT
public:
    // How long a window brought to the front may take to get the keyboard.
    static constexpr int kKeyboardWaitMs = 3000;

    explicit KeyboardClipboard(QObject* parent = nullptr);

    // Whether this platform gives the clipboard only to the program with the keyboard.
    static bool needsKeyboard();
    // Copies `text`, then calls `done(true)`; or `done(false)` when the keyboard did not come, with
    // nothing copied. `toFront` runs when a window must be brought to the front first. A later copy
    // replaces one still waiting, whose `done` is then not called.
    void copy(const QString& text, const std::function<void()>& toFront, std::function<void(bool)> done);

private:
    void finish(bool copied);

    QString m_text;
    std::function<void(bool)> m_done;
    QTimer m_giveUp;
    QMetaObject::Connection m_focusChange;
    QMetaObject::Connection m_stateChange;
};
