#pragma once

#include <QList>

class QWidget;

// A window over a whole screen showing its frozen picture, holding the pointer and the keyboard until
// the user ends it. While one is shown no other window of the application may come up over it or take
// the focus from it: its Escape would go to that window instead.
void markAsScreenOverlay(QWidget& window);
QList<QWidget*> shownScreenOverlays();
bool isScreenOverlay(const QWidget* window);
