#pragma once

#include "app/QuinbleTool.h"
#include "tools/capture/CaptureRecognition.h"
#include "tools/capture/KeyboardClipboard.h"
#include "tools/capture/RegionSelector.h"

#include <QStringList>

struct AppPorts;
class DesktopCapture;
class HotKeyCenter;
class Relauncher;
class ScreenAccess;
class ScreenGrabber;
class SoundPlayer;
class UserDefaults;

// Turns a region of the screen into text (or a code's payload) on the clipboard and at the front of
// a short list of recent results; a sound tells success or failure.
class CaptureTextTool : public QuinbleTool {
    Q_OBJECT
public:
    static constexpr int kMaxRecents = 8;
    // Why no capture can run in this session.
    static const QString unavailableReason;

    explicit CaptureTextTool(const AppPorts& ports, QObject* parent = nullptr);

    bool keepLineBreaks() const { return m_keepLineBreaks; }
    void setKeepLineBreaks(bool on);
    bool autoCopy() const { return m_autoCopy; }
    void setAutoCopy(bool on);
    bool detectBarcodes() const { return m_detectBarcodes; }
    void setDetectBarcodes(bool on);
    bool soundFeedback() const { return m_soundFeedback; }
    void setSoundFeedback(bool on);
    const QStringList& recents() const { return m_recents; }
    bool isCapturing() const { return m_isCapturing; }
    bool needsScreenAccess() const { return m_needsScreenAccess; }
    quint32 hotKeyID() const { return m_hotKeyID; }
    // Whether Shift+Super+2 is held (the desktop gave the key).
    bool holdsHotKey() const;
    // Why the newest result is not on the clipboard; none once it is (or a copy is pending).
    const std::optional<QString>& copyFailure() const { return m_copyFailure; }
    const RegionSelector& selector() const { return m_selector; }

    // Whether a capture can run: this process reads the screen (X11), or the desktop offers its own.
    bool canCapture() const;
    // The same, with the desktop asked afresh (its service may have started since).
    bool canCaptureNow() const;
    // Starts one capture, or asks for screen access; returns at once.
    void capture();
    void copyRecent(const QString& text);
    void clearRecents();
    // Quits only once the new instance has started.
    void relaunch();

    QString status() const override;

signals:
    // A result waits for the clipboard, which the desktop gives only to the window in front: the
    // page should come to the front.
    void frontWanted();

private:
    void loadRecents();
    void saveRecents();
    void addRecent(const QString& text);
    void recognize(const std::optional<QImage>& region, bool keepLineBreaks, bool detectBarcodes);
    void finishCapture(const std::optional<CaptureResult>& result);
    void storeSetting(const QString& key, bool value, bool& field);
    void setCapturing(bool on);
    // Copies the text; the success sound only once it is on the clipboard.
    void copyAndSound(const QString& text);

    UserDefaults& m_defaults;
    SoundPlayer& m_sounds;
    ScreenAccess& m_access;
    ScreenGrabber& m_grabber;
    DesktopCapture& m_desktopCapture;
    Relauncher& m_relauncher;
    HotKeyCenter& m_hotKeys;
    KeyboardClipboard m_clipboard;
    std::optional<QString> m_copyFailure;
    CaptureRecognition m_recognition;
    RegionSelector m_selector;
    bool m_keepLineBreaks;
    bool m_autoCopy;
    bool m_detectBarcodes;
    bool m_soundFeedback;
    QStringList m_recents;
    bool m_isCapturing = false;
    bool m_needsScreenAccess = false;
    quint32 m_hotKeyID = 0;
};
