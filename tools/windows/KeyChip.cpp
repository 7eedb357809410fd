/*
 * Draws a shortcut's key names, or a recording prompt, in a rounded box. setBinding() stores the
 * label as the button's text, and both the size hint and the paint read it from there, so the box
 * is sized for what it shows.
 */
#include "tools/windows/KeyChip.h"

#include "ui/KeyNames.h"
#include "ui/Theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kPaddingX = 9;
constexpr int kPaddingY = 4;
constexpr double kRadius = 6;
const QColor kIdleText{0xC7, 0xC7, 0xCE};

QFont chipFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

KeyChip::KeyChip(const QColor& accent, QWidget* parent)
    : QAbstractButton(parent)
    , m_accent(accent) {
    setFont(chipFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyChip::setBinding(const QString& display, bool recording) {
    const QString label = recording ? QStringLiteral("Press keys…") : keyNames(display);
    // The flag is compared along with the label, because it also decides the colours.
    if (label == text() && recording == m_recording)
        return;
    setText(label);
    m_recording = recording;
    // The size policy is fixed, so the layout must learn that the hint has changed.
    updateGeometry();
    update();
}

QSize KeyChip::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

void KeyChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the 1-pixel outline, centred on the edge, is not clipped by the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_recording ? QPen(m_accent, 1) : Qt::NoPen);
    painter.setBrush(m_recording ? Theme::withOpacity(m_accent, 0.18)
                                 : QColor(255, 255, 255, qRound(0.08 * 255)));
    painter.drawRoundedRect(box, kRadius, kRadius);
    painter.setPen(m_recording ? m_accent : kIdleText);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
