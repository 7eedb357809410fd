/*
 * Carries a screen capture from the shortcut or button to text in the recents and on the
 * clipboard. capture() obtains a region, either from its own selector over grabbed pictures or
 * from the desktop's screenshot interface, then recognition runs and finishCapture records, copies
 * and sounds the result. These steps finish in callbacks, and the capturing flag spans them so
 * that a second capture cannot start meanwhile. Settings and recents are kept in the user
 * defaults, and changed tells observers to read the state again.
 */
#include "tools/capture/CaptureTextTool.h"

#include "app/AppPorts.h"
#include "app/HotKeyCenter.h"
#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/relaunch/Relauncher.h"
#include "platform/screen/DesktopCapture.h"
#include "platform/screen/ScreenAccess.h"
#include "platform/screen/ScreenGrabber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

const QString kRecentsKey = QStringLiteral("ocr.recents");

const QString kNotCopied = QStringLiteral(
    "Not copied: only the window in front may set the clipboard here. Click the text to copy it.");

// Decomposing both sides makes "é" as one code point equal to "e" plus a combining accent. Case
// and spacing still count.
bool canonicallyEqual(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

} // namespace

const QString CaptureTextTool::unavailableReason = QStringLiteral(
    "This session lets no program read the screen. Log in with an X11 session to capture text.");

CaptureTextTool::CaptureTextTool(const AppPorts& ports, QObject* parent)
    : QuinbleTool(ToolID::captureText, parent)
    , m_defaults(ports.defaults)
    , m_sounds(ports.sounds)
    , m_access(ports.screenAccess)
    , m_grabber(ports.screenGrabber)
    , m_desktopCapture(ports.desktopCapture)
    , m_relauncher(ports.relauncher)
    , m_hotKeys(ports.hotKeys)
    , m_recognition(ports.textRecognizer, ports.codeReader)
    , m_keepLineBreaks(defaultsBool(ports.defaults, "ocr.keepLines", true))
    , m_autoCopy(defaultsBool(ports.defaults, "ocr.autoCopy", true))
    , m_detectBarcodes(defaultsBool(ports.defaults, "ocr.barcodes", true))
    , m_soundFeedback(defaultsBool(ports.defaults, "ocr.sound", true)) {
    loadRecents();
    // The shortcut's callback can be called after this object is gone; the guarded pointer is then
    // null and the press does nothing.
    QPointer<CaptureTextTool> self(this);
    // Shift+Super+2
    m_hotKeyID = ports.hotKeys.registerHotKey(
        19, 0x300,
        [self] {
            if (self)
                self->capture();
        },
        [] {});
}

void CaptureTextTool::setKeepLineBreaks(bool on) {
    storeSetting(QStringLiteral("ocr.keepLines"), on, m_keepLineBreaks);
}

void CaptureTextTool::setAutoCopy(bool on) {
    storeSetting(QStringLiteral("ocr.autoCopy"), on, m_autoCopy);
}

void CaptureTextTool::setDetectBarcodes(bool on) {
    storeSetting(QStringLiteral("ocr.barcodes"), on, m_detectBarcodes);
}

void CaptureTextTool::setSoundFeedback(bool on) {
    storeSetting(QStringLiteral("ocr.sound"), on, m_soundFeedback);
}

// Written on every assignment; observers hear only of changes.
void CaptureTextTool::storeSetting(const QString& key, bool value, bool& field) {
    // The field is a reference to the member behind the key, so callers must pass a matching pair.
    m_defaults.setBool(key, value);
    if (field == value)
        return;
    field = value;
    emit changed();
}

// Emits on every call, even when the flag keeps its value.
void CaptureTextTool::setCapturing(bool on) {
    m_isCapturing = on;
    emit changed();
}

// Answers for the session as a whole and drives the status and the page's card; canCaptureNow
// decides whether a press starts a capture.
bool CaptureTextTool::canCapture() const {
    return m_access.isGranted() || m_desktopCapture.isAvailable();
}

bool CaptureTextTool::canCaptureNow() const {
    return m_access.isGranted() || m_desktopCapture.isAvailableNow();
}

void CaptureTextTool::capture() {
    // The shortcut and the button both end up here, and a press during a running capture is
    // ignored.
    if (m_isCapturing)
        return;
    if (!canCaptureNow()) {
        // Observers are told once, on the first refused attempt, while access is requested on each
        // one. The flag is reset when a capture can start.
        if (!m_needsScreenAccess) {
            m_needsScreenAccess = true;
            emit changed();
        }
        m_access.request();
        return;
    }
    m_needsScreenAccess = false;
    setCapturing(true);
    // The options are fixed as the capture starts, so a switch flipped while the region is being
    // picked applies from the next capture.
    const bool keepLineBreaks = m_keepLineBreaks;
    const bool detectBarcodes = m_detectBarcodes;
    const auto recognizeRegion = [this, keepLineBreaks, detectBarcodes](const std::optional<QImage>& region) {
        recognize(region, keepLineBreaks, detectBarcodes);
    };
    // Where this process cannot read the screen, the desktop's own screenshot UI picks the region. A
    // request the user cancelled or the desktop refused ends quietly: nothing to copy, nothing to sound.
    if (!m_access.isGranted()) {
        return m_desktopCapture.captureRegion(this,
                                              [this, recognizeRegion](const std::optional<QImage>& region) {
                                                  if (region)
                                                      recognizeRegion(region);
                                                  else
                                                      setCapturing(false);
                                              });
    }
    QPointer<CaptureTextTool> self(this);
    // The grabber gets no context object, so the callback must check that the tool still exists
    // before touching the selector.
    m_grabber.grab([this, self, recognizeRegion](const QList<ScreenPicture>& pictures) {
        if (self)
            m_selector.select(pictures, recognizeRegion);
    });
}

void CaptureTextTool::recognize(const std::optional<QImage>& region, bool keepLineBreaks,
                                bool detectBarcodes) {
    // A selection that ends without a region is finished as an empty result: it beeps if sounds
    // are on, unlike a cancelled desktop request.
    if (!region)
        return finishCapture(std::nullopt);
    m_recognition.run(*region, keepLineBreaks, detectBarcodes, this,
                      [this](const std::optional<CaptureResult>& result) { finishCapture(result); });
}

void CaptureTextTool::finishCapture(const std::optional<CaptureResult>& result) {
    // Cleared first, on success and failure alike; if it stayed set, every later capture would be
    // turned away.
    setCapturing(false);
    if (!result || result->text.isEmpty()) {
        if (m_soundFeedback)
            m_sounds.play(QStringLiteral("Beep"));
        return;
    }
    // Stored before the copy is tried, so the text can still be picked from the recents if the
    // clipboard refuses it.
    addRecent(result->text);
    // With auto-copy on, the success sound waits for the copy's outcome; without it, the sound
    // plays at once.
    if (m_autoCopy)
        return copyAndSound(result->text);
    if (m_soundFeedback)
        m_sounds.play(QStringLiteral("Tink"));
}

void CaptureTextTool::copyRecent(const QString& text) {
    copyAndSound(text);
}

// A copy the desktop did not take plays no success sound; the page says why and offers the text.
void CaptureTextTool::copyAndSound(const QString& text) {
    m_clipboard.copy(
        text, [this] { emit frontWanted(); },
        [this](bool copied) {
            const std::optional<QString> failure = copied ? std::nullopt : std::optional(kNotCopied);
            // Two refused copies in a row report one change. The message stays until a copy
            // succeeds, whichever text that is.
            if (failure != m_copyFailure) {
                m_copyFailure = failure;
                emit changed();
            }
            if (copied && m_soundFeedback)
                m_sounds.play(QStringLiteral("Tink"));
            if (!copied)
                appLog(
                    QStringLiteral("Capture Text: the desktop did not bring the window to the front, so the "
                                   "text was not copied"));
        });
}

// Asked afresh on each call, so the chip and the status follow the registration's current state.
bool CaptureTextTool::holdsHotKey() const {
    return m_hotKeys.isRegistered(m_hotKeyID);
}

void CaptureTextTool::addRecent(const QString& text) {
    // Removing the match first moves a repeated text to the front instead of listing it twice.
    // With eight entries, a new text makes nine and the cut drops the oldest; a repeated one
    // leaves eight.
    m_recents.removeIf([&text](const QString& entry) { return canonicallyEqual(entry, text); });
    m_recents.prepend(text);
    if (m_recents.size() > kMaxRecents)
        m_recents.resize(kMaxRecents);
    saveRecents();
    emit changed();
}

void CaptureTextTool::clearRecents() {
    m_recents.clear();
    saveRecents();
    emit changed();
}

// The stored list is taken whole or not at all: if the data is not a JSON array, or one element is
// not a string, the recents stay empty.
void CaptureTextTool::loadRecents() {
    const std::optional<QByteArray> data = m_defaults.data(kRecentsKey);
    if (!data)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isArray())
        return;
    QStringList decoded;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return;
        decoded.append(value.toString());
    }
    // An edited list may be any length; the page and the status count only the newest eight.
    m_recents = decoded.mid(0, kMaxRecents);
}

void CaptureTextTool::saveRecents() {
    m_defaults.setData(kRecentsKey,
                       QJsonDocument(QJsonArray::fromStringList(m_recents)).toJson(QJsonDocument::Compact));
}

void CaptureTextTool::relaunch() {
    // Quitting comes after a successful start, so a failure leaves the user with this running
    // instance.
    if (!m_relauncher.startNewInstance()) {
        appLog(QStringLiteral("Relaunch failed: the new instance did not start"), QStringLiteral("ERROR"));
        return;
    }
    m_relauncher.quit();
}

// The first matching state wins: capturing, then unavailable, then the recents. Three recents with
// the shortcut held give "3 recent · Shift+Super+2"; without the shortcut, just "3 recent".
QString CaptureTextTool::status() const {
    if (m_isCapturing)
        return QStringLiteral("Select a region…");
    // Where nothing can read the screen, from the start, as the page says.
    if (!canCapture())
        return QStringLiteral("Screen capture unavailable");
    const QString key = holdsHotKey() ? QStringLiteral("Shift+Super+2") : QString();
    if (m_recents.isEmpty())
        return key.isEmpty() ? QStringLiteral("Grab text on screen")
                             : key + QStringLiteral(" · grab text on screen");
    const QString recent = QString::number(m_recents.size()) + QStringLiteral(" recent");
    return key.isEmpty() ? recent : recent + QStringLiteral(" · ") + key;
}
