#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "shell/Preview.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

class AppStateTest : public ::testing::Test {
protected:
    TempLogFolder logs;
    TestPorts ports;
};

TEST_F(AppStateTest, RouteNotifiesOnlyOnChange) {
    AppState app(ports.ports());
    QSignalSpy spy(&app, &AppState::routeChanged);
    app.setRoute(Route::dashboard());
    EXPECT_EQ(spy.count(), 0);
    app.setRoute(Route::tool(ToolID::calculator));
    app.setRoute(Route::tool(ToolID::calculator));
    EXPECT_EQ(spy.count(), 1);
    app.setRoute(Route::tool(ToolID::battery));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(AppStateTest, LaunchAtLoginStartsFromTheSystemAndChangesOnlyWhenItDiffers) {
    ports.loginItems.enabled = true;
    AppState app(ports.ports());
    EXPECT_TRUE(app.launchAtLogin());
    EXPECT_EQ(ports.loginItems.setCalls, 0);

    QSignalSpy spy(&app, &AppState::launchAtLoginChanged);
    app.setLaunchAtLogin(true); // same as the system: nothing to change
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(ports.loginItems.setCalls, 0);

    // The user removed the entry elsewhere: setting the unchanged value still mends it.
    ports.loginItems.enabled = false;
    app.setLaunchAtLogin(true);
    EXPECT_EQ(ports.loginItems.setCalls, 1);
    EXPECT_TRUE(ports.loginItems.enabled);

    ports.loginItems.refuse = true;
    app.setLaunchAtLogin(false);
    EXPECT_FALSE(app.launchAtLogin()); // the user's choice stays even when the system refused
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(AppStateTest, ShortcutActionsAreInstalledAndRegistered) {
    AppState app(ports.ports());
    // Default bindings are Ctrl+Alt with M, T, N, K, P, D, registered after the five snap zones.
    for (quint32 id = 8; id <= 13; ++id)
        EXPECT_EQ(ports.grabber.grabs.value(id).modifiers, 0x1800u) << id;
}

TEST_F(AppStateTest, ActiveToolCountCountsEveryActiveTool) {
    AppState app(ports.ports());
    // Window snap is on by default, and so are meeting alerts with a readable calendar; every
    // placeholder tool is off.
    EXPECT_EQ(app.activeToolCount(), 2);
    app.tool(ToolID::windowSnap).setActive(false);
    app.tool(ToolID::meetings).setActive(false);
    EXPECT_EQ(app.activeToolCount(), 0);
    EXPECT_EQ(ports.defaults->value("snap.enabled"), UserDefaults::Value(false));
}

TEST(Preview, EnvironmentTable) {
    struct Case {
        QList<std::pair<QString, QString>> env;
        bool enabled;
        std::optional<Route> route;
    };
    const QList<Case> cases = {
        {{{"QUINBLE_PREVIEW", "1"}, {"QUINBLE_PREVIEW_ROUTE", "calculator"}},
         true,
         Route::tool(ToolID::calculator)},
        {{{"QUINBLE_PREVIEW", "1"}, {"QUINBLE_PREVIEW_ROUTE", "settings"}}, true, Route::settings()},
        {{{"QUINBLE_PREVIEW", "1"}, {"QUINBLE_PREVIEW_ROUTE", "notch"}}, true, Route::tool(ToolID::notch)},
        {{{"QUINBLE_PREVIEW", "1"}, {"QUINBLE_PREVIEW_ROUTE", "battery"}}, true, std::nullopt},
        {{{"QUINBLE_PREVIEW", "1"}, {"QUINBLE_PREVIEW_ROUTE", "Calculator"}}, true, std::nullopt},
        {{{"QUINBLE_PREVIEW", "1"}}, true, std::nullopt},
        {{{"QUINBLE_PREVIEW", "true"}}, false, std::nullopt},
        {{{"QUINBLE_PREVIEW", ""}}, false, std::nullopt},
        {{}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env;
        for (const auto& [name, value] : c.env)
            env.insert(name, value);
        EXPECT_EQ(previewEnabled(env), c.enabled) << env.toStringList().join(' ').toStdString();
        EXPECT_EQ(previewRoute(env), c.route) << env.toStringList().join(' ').toStdString();
    }
}
