#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPalette>

// The panel's fixed palette.
namespace Theme {

inline const QColor background{0x1B, 0x1B, 0x1F};
inline const QColor fill4{255, 255, 255, qRound(0.04 * 255)};
inline const QColor fill6{255, 255, 255, qRound(0.06 * 255)};
inline const QColor stroke14{255, 255, 255, qRound(0.14 * 255)};
inline const QColor textPrimary{0xF5, 0xF5, 0xF7};
inline const QColor textSecondary{0x9A, 0x9A, 0xA2};
inline const QColor textMuted{0x8E, 0x8E, 0x96};
inline const QColor textFaint{0x6E, 0x6E, 0x78};
inline const QColor orange{0xFF, 0x8A, 0x00};
inline const QColor orangeSoft{0xFF, 0xB0, 0x60};
inline const QColor green{0x34, 0xC7, 0x59};
inline const QColor greenSoft{0x7D, 0xE0, 0x8F};
inline const QColor red{0xFF, 0x45, 0x3A};
inline const QColor redSoft{0xFF, 0x6B, 0x61};

// Top-leading to bottom-trailing over the given rectangle.
QLinearGradient accentGradient(const QRectF& rect);
// The same over whatever shape it fills (object-bounding coordinates), as PrimaryButton takes it.
QLinearGradient accentGradient();

// The panel's forced dark look for every widget inside it, platform controls included.
QPalette darkPalette();

// A colour at a given opacity, as the pages use them ("white at opacity 0.06").
QColor withOpacity(const QColor& color, double opacity);

} // namespace Theme
