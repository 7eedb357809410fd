/*
 * Draws a track, its filled part and a knob from m_value, and turns pointer positions into values.
 * The pointer does not change m_value: track only emits moved(), and the knob follows once the
 * owner calls setValue.
 */
#include "tools/input-audio/VolumeSlider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr double kTrackHeight = 6;
constexpr double kKnob = 14;

} // namespace

VolumeSlider::VolumeSlider(float value, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_tint(tint) {
    setFixedHeight(16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VolumeSlider::setValue(float value) {
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void VolumeSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double w = width();
    const double middle = height() / 2.0;
    const QRectF trackRect(0, middle - kTrackHeight / 2, w, kTrackHeight);
    painter.setBrush(QColor(255, 255, 255, qRound(0.12 * 255)));
    painter.drawRoundedRect(trackRect, kTrackHeight / 2, kTrackHeight / 2);

    // Never narrower than the track is high, so the rounded ends keep their shape at value 0.
    const double fill = std::max(double(m_value) * w, kTrackHeight);
    painter.setBrush(m_tint);
    painter.drawRoundedRect(QRectF(0, trackRect.top(), fill, kTrackHeight), kTrackHeight / 2,
                            kTrackHeight / 2);

    // The knob is centred on the value but kept inside the widget: at a width of 120, value 0.5
    // puts its left edge at 53, and value 1 at 106 instead of 113.
    const double knobX = std::min(w - kKnob, std::max(double(m_value) * w - kKnob / 2, 0.0));
    const QRectF knob(knobX, middle - kKnob / 2, kKnob, kKnob);
    painter.setBrush(QColor(0, 0, 0, qRound(0.2 * 255)));
    painter.drawEllipse(knob.adjusted(-1, -1, 1, 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

void VolumeSlider::mousePressEvent(QMouseEvent* event) {
    track(event->position().x());
}

void VolumeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        track(event->position().x());
}

void VolumeSlider::track(double x) {
    if (width() <= 0)
        return;
    // A drag can go on beyond the edges, so 10 pixels left of the slider still gives 0.
    emit moved(float(std::clamp(x / width(), 0.0, 1.0)));
}
