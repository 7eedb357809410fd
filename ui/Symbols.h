#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

// The pages name their icons by system symbol names ("sun.max.fill", "chevron.left"); each name maps
// to one glyph of the Material Icons font. Add new names to the table in Symbols.cpp.
std::optional<char16_t> symbolGlyph(const QString& name);
QStringList knownSymbolNames();

// The icon font sized so that a symbol of `pointSize` looks as tall as text of that size.
QFont symbolFont(double pointSize);
// The side of the square box that holds one symbol of that size.
int symbolBoxSide(double pointSize);

// Draws the symbol centred in `rect` in `tint`; an unknown name draws nothing.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, double pointSize,
                 const QColor& tint);
