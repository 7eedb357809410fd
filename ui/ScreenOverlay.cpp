/*
 * Marks windows with a dynamic property and finds the shown ones by scanning the top-level
 * widgets, so there is no list to maintain.
 */
#include "ui/ScreenOverlay.h"

#include <QApplication>
#include <QWidget>

namespace {

constexpr char kMarker[] = "quinbleScreenOverlay";

} // namespace

void markAsScreenOverlay(QWidget& window) {
    window.setProperty(kMarker, true);
}

bool isScreenOverlay(const QWidget* window) {
    // A null or unmarked window gives false.
    return window && window->property(kMarker).toBool();
}

QList<QWidget*> shownScreenOverlays() {
    QList<QWidget*> shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && isScreenOverlay(window))
            shown.append(window);
    }
    return shown;
}
