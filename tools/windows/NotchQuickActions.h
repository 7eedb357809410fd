#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AppState;
class NotchSymbolButton;

// The quick-action cell of the unfolded notch panel: microphone, keep awake, Smart Notes and text
// capture. Each press takes its tool from the app model at that moment.
class NotchQuickActions : public QWidget {
    Q_OBJECT
public:
    explicit NotchQuickActions(AppState* app, QWidget* parent = nullptr);

    NotchSymbolButton* micButton() const { return m_mic; }
    NotchSymbolButton* keepAwakeButton() const { return m_keepAwake; }
    NotchSymbolButton* notesButton() const { return m_notes; }
    NotchSymbolButton* captureButton() const { return m_capture; }

private:
    NotchSymbolButton* addButton(const std::function<void()>& press);
    void refresh();
    void pressMic();
    void pressKeepAwake();
    void pressNotes();
    void pressCapture();

    QPointer<AppState> m_app;
    NotchSymbolButton* m_mic;
    NotchSymbolButton* m_keepAwake;
    NotchSymbolButton* m_notes;
    NotchSymbolButton* m_capture;
};
