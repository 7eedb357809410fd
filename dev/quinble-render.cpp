// Renders one page of the panel off screen to a PNG, on the fakes of the tests, so it touches nothing
// of the user's.
#include "app/AppState.h"
#include "core/FileLog.h"
#include "shell/PanelRenderer.h"
#include "support/TestPorts.h"
#include "tools/input-audio/CleanModeTool.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>

namespace {

// Every per-user folder points into a temporary one, so settings, logs and data of the user are
// neither read nor written.
void useTemporaryUserFolders(const QTemporaryDir& home) {
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + "/" + variable).toUtf8());
}

// A 1440 × 900 screen, so the dashboard shows its list at full height as on a laptop.
bool useLaptopSizedScreen(QTemporaryFile& config) {
    if (!config.open())
        return false;
    config.write(R"({"screens": [{"name": "render", "x": 0, "y": 0, "width": 1440, "height": 900,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const QTemporaryDir home;
    useTemporaryUserFolders(home);
    QTemporaryFile screenConfig;
    if (!useLaptopSizedScreen(screenConfig))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quinble-render"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a page of the Quinble panel to a PNG file."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("route"), QStringLiteral("dashboard, settings or a tool id."),
                      QStringLiteral("route"), QStringLiteral("dashboard")});
    parser.addOption(
        {QStringLiteral("output"), QStringLiteral("The PNG file to write."), QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("untrusted"),
         QStringLiteral("Renders as a session without accessibility trust (Wayland); the clean mode "
                        "page shows its permission card.")});
    parser.process(application);

    const std::optional<Route> route = routeFromName(parser.value(QStringLiteral("route")));
    if (!route) {
        std::fprintf(stderr, "quinble-render: unknown route \"%s\"\n", qPrintable(parser.value("route")));
        return 2;
    }
    const QString output = parser.value(QStringLiteral("output"));
    if (output.isEmpty()) {
        std::fprintf(stderr, "quinble-render: --output is required\n");
        return 2;
    }

    TestPorts ports;
    ports.accessibility.trusted = !parser.isSet(QStringLiteral("untrusted"));
    AppState app(ports.ports());
    // Without trust a lock attempt is what brings up the clean mode page's permission card.
    if (!ports.accessibility.trusted && *route == Route::tool(ToolID::cleanMode))
        app.cleanMode().activate();
    const QImage image = renderPanel(app, *route);
    FileLog::shared().drain();
    if (!image.save(output, "PNG")) {
        std::fprintf(stderr, "quinble-render: could not write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));
    return 0;
}
