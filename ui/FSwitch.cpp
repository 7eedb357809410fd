/*
 * Draws an on/off switch and reports clicks without changing its own state. A click emits the
 * opposite of the current value, and the knob moves only when the owner answers with setOn(),
 * which emits nothing, so an owner can also leave the switch as it was.
 */
#include "ui/FSwitch.h"

#include "ui/Theme.h"

#include <QPainter>

FSwitch::FSwitch(bool isOn, const QColor& tint, QWidget* parent)
    : QAbstractButton(parent)
    , m_on(isOn)
    , m_tint(tint) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { emit switched(!m_on); });
}

void FSwitch::setOn(bool on) {
    if (on == m_on)
        return;
    m_on = on;
    update();
}

void FSwitch::setTint(const QColor& tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void FSwitch::setDrawnScale(double scale) {
    m_drawnScale = scale;
    update();
}

void FSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF base = sizeHint();
    // The scale affects the drawing only, which stays centred in the widget.
    const QSizeF drawn = base * m_drawnScale;
    const QRectF track(QPointF((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0), drawn);
    const double radius = track.height() / 2.0;

    painter.setPen(Qt::NoPen);
    QColor trackColor = m_on ? m_tint : QColor(255, 255, 255, 46);
    if (!isEnabled())
        trackColor = Theme::withOpacity(trackColor, 0.5);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const double inset = 1.5;
    // The knob is a circle 3 pixels smaller than the track's height, leaving 1.5 on each side.
    const double knob = track.height() - 2 * inset;
    const double x = m_on ? track.right() - inset - knob : track.left() + inset;
    const QRectF knobRect(x, track.top() + inset, knob, knob);
    painter.setBrush(QColor(0, 0, 0, 60));
    // The shadow goes first, half a pixel lower, so the knob covers all but its lower edge.
    painter.drawEllipse(knobRect.translated(0, 0.5));
    painter.setBrush(isEnabled() ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x9A, 0x9A, 0xA2));
    painter.drawEllipse(knobRect);
}
