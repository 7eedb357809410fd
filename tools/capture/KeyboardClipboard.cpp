/*
 * Puts text on the clipboard at once where it can, and otherwise holds it until a window of this
 * application has the keyboard or the timer runs out. A new copy first disarms the one before it.
 * Both focus signals and the timer then end in finish, which disarms them all and reports the
 * outcome.
 */
#include "tools/capture/KeyboardClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWindow>

#include <utility>

namespace {

void setClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// The application state alone stays active after the focused window was hidden.
bool holdsKeyboard() {
    const QWindow* focused = QGuiApplication::focusWindow();
    return focused && focused->isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace

KeyboardClipboard::KeyboardClipboard(QObject* parent)
    : QObject(parent) {
    m_giveUp.setSingleShot(true);
    m_giveUp.setInterval(kKeyboardWaitMs);
    connect(&m_giveUp, &QTimer::timeout, this, [this] { finish(false); });
}

bool KeyboardClipboard::needsKeyboard() {
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

void KeyboardClipboard::copy(const QString& text, const std::function<void()>& toFront,
                             std::function<void(bool)> done) {
    disconnect(m_focusChange);
    disconnect(m_stateChange);
    m_giveUp.stop();
    m_text = text;
    m_done = std::move(done);
    if (!needsKeyboard() || holdsKeyboard())
        return finish(true);
    // Focus and the active state can change in either order and holdsKeyboard needs both, so
    // whichever signal comes last completes the copy.
    m_focusChange = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (holdsKeyboard())
            finish(true);
    });
    m_stateChange = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] {
        if (holdsKeyboard())
            finish(true);
    });
    m_giveUp.start();
    toFront();
}

void KeyboardClipboard::finish(bool copied) {
    disconnect(m_focusChange);
    disconnect(m_stateChange);
    m_giveUp.stop();
    if (copied)
        setClipboard(m_text);
    // Emptied before the call, so a done that starts another copy can store its own callback.
    if (auto done = std::exchange(m_done, nullptr))
        done(copied);
}
