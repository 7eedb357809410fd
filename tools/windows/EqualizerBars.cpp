/*
 * Paints three small bars that swing between a resting height and their own peaks. Showing the
 * widget restarts the clock and the repaint timer; each tick asks for a paint, which derives the
 * heights from the elapsed time alone, so no per-bar state is kept. Hiding stops the timer.
 */
#include "tools/windows/EqualizerBars.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

constexpr double kRest = 3;
constexpr double kPeaks[] = {8, 11, 7};
constexpr qint64 kDelaysMs[] = {0, 130, 260};
constexpr qint64 kSwingMs = 420;
constexpr double kBarWidth = 2;
constexpr double kSpacing = 1.5;
constexpr int kFrameMs = 33;

} // namespace

EqualizerBars::EqualizerBars(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// `index` must be 0 to 2, as it goes unchecked into both arrays.
double EqualizerBars::barHeight(int index, qint64 msSinceAppearing) {
    const qint64 t = msSinceAppearing - kDelaysMs[index];
    if (t <= 0)
        return kRest;
    // A triangle wave: 630 ms into the 840 ms cycle gives x = (840 - 630) / 420 = 0.5, on the way
    // down. Bar 0 is then 3 + 5 × 0.5 = 5.5 high.
    const qint64 cycle = t % (2 * kSwingMs);
    const double x = double(cycle < kSwingMs ? cycle : 2 * kSwingMs - cycle) / kSwingMs;
    const double eased = (1 - std::cos(std::numbers::pi * x)) / 2;
    return kRest + (kPeaks[index] - kRest) * eased;
}

QSize EqualizerBars::sizeHint() const {
    // The middle peak is the tallest, so it sets the height.
    return {int(std::ceil(3 * kBarWidth + 2 * kSpacing)), int(kPeaks[1])};
}

void EqualizerBars::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_phase = true;
    m_since.start();
    m_frames.start();
}

void EqualizerBars::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_phase = false;
    m_frames.stop();
}

void EqualizerBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, qRound(0.6 * 255)));
    const qint64 elapsed = m_phase ? m_since.elapsed() : 0;
    const double total = 3 * kBarWidth + 2 * kSpacing;
    double x = (width() - total) / 2;
    for (int i = 0; i < 3; ++i) {
        const double h = m_phase ? barHeight(i, elapsed) : kRest;
        painter.drawRoundedRect(QRectF(x, (height() - h) / 2, kBarWidth, h), 1, 1);
        x += kBarWidth + kSpacing;
    }
}
