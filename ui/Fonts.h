#pragma once

#include <QFont>

// The UI font (Inter, falling back to the system sans) at a size in logical pixels: a "13-point"
// label of the page descriptions is 13 pixels high. Half pixels round to the nearest whole one.
QFont uiFont(double pixelSize, QFont::Weight weight = QFont::Normal);
