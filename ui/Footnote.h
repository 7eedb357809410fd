#pragma once

#include <Qt>

class QString;
class QWidget;

// The note at the foot of a page: a faint 13-point symbol beside wrapping 11-point muted text, on a
// barely lighter rounded fill. `symbolAlignment` places the symbol against a text of several lines.
QWidget* makeFootnote(const QString& symbol, const QString& text,
                      Qt::Alignment symbolAlignment = Qt::AlignVCenter);
