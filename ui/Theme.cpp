/*
 * Builds the accent gradients, the dark palette and translucent variants of colours. Each function
 * returns a fresh value and keeps no state, so callers may alter the result freely.
 */
#include "ui/Theme.h"

namespace Theme {

QLinearGradient accentGradient(const QRectF& rect) {
    // The corners are in the painter's coordinates, so the rectangle should be the area being
    // filled; beyond it the end colours simply continue.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, QColor(0xFF, 0xB3, 0x47));
    gradient.setColorAt(1.0, QColor(0xFF, 0x8A, 0x00));
    return gradient;
}

QLinearGradient accentGradient() {
    // In ObjectMode 0 to 1 spans the bounding box of the filled shape, so the unit square makes
    // the gradient run corner to corner at any size.
    QLinearGradient gradient = accentGradient(QRectF(0, 0, 1, 1));
    gradient.setCoordinateMode(QGradient::ObjectMode);
    return gradient;
}

QPalette darkPalette() {
    const QColor raised(0x2C, 0x2C, 0x31);
    QPalette palette;
    // Setting every group keeps an inactive window looking like an active one. Disabled widgets
    // differ only in WindowText, Text and ButtonText.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? textFaint : textPrimary;
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, QColor(0x24, 0x24, 0x29));
        palette.setColor(group, QPalette::AlternateBase, raised);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, textFaint);
        palette.setColor(group, QPalette::Button, raised);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Highlight, orange);
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
        palette.setColor(group, QPalette::ToolTipBase, raised);
        palette.setColor(group, QPalette::ToolTipText, textPrimary);
        palette.setColor(group, QPalette::Link, orangeSoft);
        palette.setColor(group, QPalette::Light, QColor(0x4A, 0x4A, 0x52));
        palette.setColor(group, QPalette::Midlight, QColor(0x3A, 0x3A, 0x40));
        palette.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x36));
        palette.setColor(group, QPalette::Dark, QColor(0x12, 0x12, 0x15));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    return palette;
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    // Scales the alpha the colour already has instead of replacing it: white at alpha 0.5 with
    // opacity 0.5 ends at about 0.25.
    result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return result;
}

} // namespace Theme
