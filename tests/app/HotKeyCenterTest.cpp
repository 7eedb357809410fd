/*
 * Checks the contract between HotKeyCenter and the grabber it is given, with a fake grabber
 * standing in for the desktop. Registering hands back an identifier, or 0 when the grabber refuses
 * the keys. Presses and releases then come in from the grabber by that identifier, and their
 * actions wait for the event loop, so a test must call processEvents() before it looks for their
 * effect.
 */
#include "app/HotKeyCenter.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/TempLogFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {} // namespace

TEST(HotKeyCenter, IdentifiersCountFromOneAndInstallTheHandlerOnce) {
    FakeHotKeyGrabber grabber;
    HotKeyCenter center(grabber);
    EXPECT_EQ(center.registerHotKey(
                  46, 2304, [] {}, [] {}),
              1u);
    EXPECT_EQ(center.registerHotKey(
                  19, 768, [] {}, [] {}),
              2u);
    EXPECT_EQ(grabber.installCount, 1);
}

TEST(HotKeyCenter, RefusedRegistrationUsesUpItsIdentifierAndLogs) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    FakeHotKeyGrabber grabber;
    // Keys are refused as a pair of key code and modifiers. The names expected below show the
    // modifiers as a sum: 2304 is 0x900, Alt (0x800) plus Super (0x100).
    grabber.taken.insert({46, 2304});
    grabber.taken.insert({123, 0x1800});
    grabber.taken.insert({36, 0x1300});
    HotKeyCenter center(grabber);
    EXPECT_EQ(center.registerHotKey(
                  1, 0x1800, [] {}, [] {}),
              1u);
    EXPECT_EQ(center.registerHotKey(
                  46, 2304, [] {}, [] {}),
              0u);
    // The refused call before this one used up 2, so this one gets 3.
    EXPECT_EQ(center.registerHotKey(
                  2, 0x1800, [] {}, [] {}),
              3u);
    // Named as the pages name them, never by internal numbers.
    EXPECT_EQ(center.registerHotKey(
                  123, 0x1800, [] {}, [] {}),
              0u);
    EXPECT_EQ(center.registerHotKey(
                  36, 0x1300, [] {}, [] {}),
              0u);
    const QString logged = TempLogFolder::loggedText();
    for (const char* keys : {"Alt+Super+M", "Ctrl+Alt+Left", "Ctrl+Shift+Super+Return"})
        EXPECT_TRUE(logged.contains(QStringLiteral("[ERROR] Hotkey registration failed (%1) — likely already "
                                                   "taken by another app\n")
                                        .arg(keys)))
            << keys << "\n"
            << logged.toStdString();
}

TEST(HotKeyCenter, ActionsRunOnALaterTurnInEventOrder) {
    FakeHotKeyGrabber grabber;
    HotKeyCenter center(grabber);
    QStringList events;
    const quint32 id = center.registerHotKey(
        46, 2304, [&] { events << "press"; }, [&] { events << "release"; });
    grabber.press(id);
    grabber.release_(id);
    EXPECT_TRUE(events.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (QStringList{"press", "release"}));
}

TEST(HotKeyCenter, DroppedIdentifierNeverFiresAndIsNeverReused) {
    FakeHotKeyGrabber grabber;
    HotKeyCenter center(grabber);
    int presses = 0;
    const quint32 id = center.registerHotKey(
        46, 2304, [&] { ++presses; }, [] {});
    grabber.press(id); // already on its way when the key is dropped
    center.drop(id);
    // The press queued before the drop gets its turn here and must find its action gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(grabber.grabs.contains(id));
    // The same keys get a new number, so a late event for the old one cannot run the new action.
    EXPECT_EQ(center.registerHotKey(
                  46, 2304, [] {}, [] {}),
              id + 1);
}

TEST(HotKeyCenter, UnknownIdentifierRunsNothing) {
    FakeHotKeyGrabber grabber;
    HotKeyCenter center(grabber);
    int presses = 0;
    center.registerHotKey(
        46, 2304, [&] { ++presses; }, [] {});
    // 0 is the refusal value, and 99 was not handed out: the only registration here got 1.
    center.dispatch(0, true);
    center.dispatch(99, true);
    EXPECT_EQ(presses, 0);
}
