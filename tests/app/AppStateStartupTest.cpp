/*
 * Builds the application state on test ports and checks which identifiers the fake grabber holds
 * after construction. Identifiers count up in order of registration, so a group that is left out
 * shifts those after it.
 */
#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/windows/WindowSnapTool.h"

#include <gtest/gtest.h>

namespace {

// Sorted by identifier, so the comparison does not depend on the order in which the container
// returns its keys.
QList<std::pair<quint32, quint32>> grabsInIdOrder(const FakeHotKeyGrabber& grabber) {
    QList<quint32> ids = grabber.grabs.keys();
    std::sort(ids.begin(), ids.end());
    QList<std::pair<quint32, quint32>> result;
    for (quint32 id : ids)
        result.append({id, grabber.grabs[id].keyCode});
    return result;
}

} // namespace

TEST(AppStateStartup, HotKeyIdentifiersFollowTheStartupOrder) {
    TempLogFolder logs;
    TestPorts ports;
    AppState app(ports.ports());

    // Modifiers are not part of the pairs, which is why key code 46 appears under both 1 and 8.
    const QList<std::pair<quint32, quint32>> expected = {
        {1, 46},                                                   // mic mute Alt+Super+M
        {2, 19},                                                   // capture text Shift+Super+2
        {3, 123}, {4, 124}, {5, 126}, {6, 125}, {7, 36},           // window snap zones
        {8, 46},  {9, 17},  {10, 45}, {11, 40}, {12, 35}, {13, 2}, // the six shortcut actions
    };
    EXPECT_EQ(grabsInIdOrder(ports.grabber), expected);
    EXPECT_EQ(ports.grabber.installCount, 1);
    EXPECT_EQ(app.windowSnap().hotKeyIDs(), (QList<quint32>{3, 4, 5, 6, 7}));
}

TEST(AppStateStartup, ShortcutsFollowCaptureTextWhenSnappingIsOff) {
    TempLogFolder logs;
    TestPorts ports;
    // Stored before AppState is built, because the grabs are made during its construction.
    ports.defaults->setBool("snap.enabled", false);
    AppState app(ports.ports());

    // Without the five snap zones, the shortcut actions move down from 8–13 to 3–8.
    const QList<std::pair<quint32, quint32>> expected = {
        {1, 46}, {2, 19}, {3, 46}, {4, 17}, {5, 45}, {6, 40}, {7, 35}, {8, 2},
    };
    EXPECT_EQ(grabsInIdOrder(ports.grabber), expected);
}
