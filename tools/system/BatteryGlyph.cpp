/*
 * Draws a battery whose fill follows a level given as a fraction of 1, worked out afresh at each
 * paint.
 */
#include "tools/system/BatteryGlyph.h"

#include "ui/Theme.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr double kBodyWidth = 64;
constexpr double kBodyHeight = 30;
constexpr double kInset = 3;
constexpr double kTipWidth = 3;
constexpr double kTipHeight = 12;
constexpr double kGap = 2;

} // namespace

BatteryGlyph::BatteryGlyph(double level, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_level(level)
    , m_color(color) {
    setFixedSize(sizeHint());
}

void BatteryGlyph::setLevel(double level) {
    if (level == m_level)
        return;
    m_level = level;
    update();
}

double BatteryGlyph::fillFrameWidth() const {
    // Level 0.5 gives a frame of 32 and a fill of 26; level 0 gives 8, which leaves 2 after both
    // insets.
    return std::max(m_level * kBodyWidth, 8.0);
}

void BatteryGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor faint = Theme::withOpacity(Qt::white, 0.2);

    painter.setPen(QPen(faint, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles the path, so moving it in by 1 keeps the 2-wide stroke inside the body.
    painter.drawRoundedRect(QRectF(1, 1, kBodyWidth - 2, kBodyHeight - 2), 7, 7);

    // fillFrameWidth has no upper bound, so a level above 1 is capped here.
    const QRectF frame(0, 0, std::min(fillFrameWidth(), kBodyWidth), kBodyHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(frame.adjusted(kInset, kInset, -kInset, -kInset), 4, 4);

    painter.setBrush(faint);
    // Ends at 64 + 2 + 3 = 69, the width sizeHint must match.
    painter.drawRoundedRect(QRectF(kBodyWidth + kGap, (kBodyHeight - kTipHeight) / 2, kTipWidth, kTipHeight),
                            2, 2);
}
