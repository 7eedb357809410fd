/*
 * Builds the accent gradient and scales colour opacity for painting code.
 */
#include "app/ui/Theme.h"

namespace Theme {

QLinearGradient accentGradient(const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, QColor(0xFF, 0xB3, 0x47));
    gradient.setColorAt(1.0, QColor(0xFF, 0x8A, 0x00));
    return gradient;
}

// Multiplies the alpha already present: 0.5 on a half-transparent colour gives about 0.25.
QColor withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return result;
}

} // namespace Theme
