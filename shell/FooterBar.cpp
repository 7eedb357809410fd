/*
 * Builds the footer once and leaves all later work to two click connections: one changes the
 * application's route, the other ends the event loop.
 */
#include "shell/FooterBar.h"

#include "app/AppState.h"
#include "shell/FooterButton.h"
#include "ui/Hairline.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

FooterBar::FooterBar(AppState& app, QWidget* parent)
    : QWidget(parent) {
    auto* settings = new FooterButton(QStringLiteral("gearshape"), QStringLiteral("Settings"));
    // The lambda holds a reference to app, which must therefore outlive this bar.
    connect(settings, &QAbstractButton::clicked, this, [&app] { app.setRoute(Route::settings()); });
    auto* quit = new FooterButton(QStringLiteral("power"), QStringLiteral("Quit"));
    // Queued, so the click finishes being handled before the application starts to quit.
    connect(quit, &QAbstractButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(settings);
    row->addStretch(1);
    row->addWidget(quit);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Hairline);
    column->addLayout(row);
}
