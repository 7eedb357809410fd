/*
 * Stacks the header over a stretch, which keeps it at the top however tall the page is; the back
 * button only sets the route, and whoever follows the route replaces the page.
 */
#include "shell/PlaceholderPage.h"

#include "app/AppState.h"
#include "ui/PanelHeader.h"

#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString& title, AppState& app, QWidget* parent)
    : QWidget(parent) {
    auto* header = new PanelHeader(title, std::nullopt);
    connect(header, &PanelHeader::back, this, [&app] { app.setRoute(Route::dashboard()); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addStretch(1);
}
