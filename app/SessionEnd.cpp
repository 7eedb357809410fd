#include "app/SessionEnd.h"

#include "app/AppState.h"

#include <QGuiApplication>
#include <QPointer>

void restoreOnSessionEnd(QGuiApplication& app, AppState& state) {
    QPointer<AppState> model(&state);
    const auto restore = [model] {
        if (model)
            model->prepareToQuit();
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &state, restore);
    // The session manager may end the process without quitting it.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &state, restore);
}
