/*
 * Turns finished measurements and picked colours into text, puts the text on the clipboard and
 * keeps a short list of results in memory. Both record methods end in addRecord, which trims the
 * list and emits changed, the signal a page listens to. The colour format is read from the
 * defaults at construction and written back on each assignment; the overlay controller is built
 * only when first asked for.
 */
#include "tools/capture/MeasureTool.h"

#include "core/UserDefaults.h"
#include "platform/screen/ScreenAccess.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureOverlayView.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

void copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Rounds before clamping: 0.5 gives 127.5 and so 128, while 1.2 gives 306 and is cut to 255.
int component(double value) {
    return std::clamp(int(std::round(value * 255.0)), 0, 255);
}

} // namespace

MeasureTool::MeasureTool(UserDefaults& defaults, ScreenAccess& access, ScreenGrabber& grabber,
                         DesktopCapture& desktop, QObject* parent)
    : QuinbleTool(ToolID::measure, parent)
    , m_defaults(defaults)
    , m_access(access)
    , m_grabber(grabber)
    , m_desktop(desktop)
    , m_colorAsHex(defaultsBool(defaults, "measure.hex", true)) {}

MeasureTool::~MeasureTool() = default;

void MeasureTool::setColorAsHex(bool on) {
    m_defaults.setBool(QStringLiteral("measure.hex"), on);
    if (m_colorAsHex == on)
        return;
    m_colorAsHex = on;
    emit changed();
}

MeasureOverlayController& MeasureTool::overlay() {
    if (!m_overlay)
        m_overlay = std::make_unique<MeasureOverlayController>(*this, m_access, m_grabber, m_desktop);
    return *m_overlay;
}

bool MeasureTool::canMeasureSize() const {
    return m_access.isGranted();
}

void MeasureTool::recordSelection(double width, double height) {
    const QString text = MeasureOverlayView::sizeText(width, height);
    copyToClipboard(text);
    addRecord(
        {QUuid::createUuid(), QStringLiteral("ruler"), text, QStringLiteral("Selection"), std::nullopt});
}

// An empty colour leaves both the clipboard and the list as they were.
void MeasureTool::recordColor(const std::optional<QColor>& color) {
    if (!color)
        return;
    // Converted once, so the text and the stored colour describe the same RGB value.
    const QColor srgb = color->toRgb();
    const QString text = colorText(srgb.redF(), srgb.greenF(), srgb.blueF(), m_colorAsHex);
    copyToClipboard(text);
    addRecord({QUuid::createUuid(), QStringLiteral("eyedropper"), text, QStringLiteral("Color"), srgb});
}

void MeasureTool::addRecord(const MeasureRecord& record) {
    // The newest goes first, so the resize drops the oldest: a ninth result pushes out the one at
    // index 8.
    m_recents.prepend(record);
    if (m_recents.size() > kMaxRecents)
        m_recents.resize(kMaxRecents);
    emit changed();
}

void MeasureTool::clearRecents() {
    m_recents.clear();
    emit changed();
}

QString MeasureTool::colorText(double red, double green, double blue, bool hex) {
    const int r = component(red);
    const int g = component(green);
    const int b = component(blue);
    // Each component is padded to two digits, so 10, 255, 0 becomes "#0AFF00" and not "#AFF0".
    if (hex)
        return QStringLiteral("#%1%2%3")
            .arg(r, 2, 16, QLatin1Char('0'))
            .arg(g, 2, 16, QLatin1Char('0'))
            .arg(b, 2, 16, QLatin1Char('0'))
            .toUpper();
    return QStringLiteral("rgb(%1, %2, %3)").arg(r).arg(g).arg(b);
}

QString MeasureTool::status() const {
    return QStringLiteral("Pixel ruler & color picker");
}
