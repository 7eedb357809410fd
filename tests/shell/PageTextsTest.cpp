/*
 * Reads the pages of the app as a user would and checks their wording for this system. Each
 * session sets up the test ports, builds an `AppState`, performs an action on it, and then walks a
 * `RootView` through every route. The texts gathered from each page are matched against one
 * pattern of foreign names, and a separate test checks that pattern on sample phrases. Another
 * test looks for the exact key names on the shortcut chips. The fixture redirects the data folder
 * and stores an old meeting there before each test.
 */
#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "shell/RootView.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/input-audio/CleanModeTool.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/smart-notes/MeetingSession.h"
#include "tools/smart-notes/SmartNotesTool.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Names of the other desktop system, its parts and hardware this one lacks, and its key symbols (a
// Linux keyboard has no ⌘ key).
const QRegularExpression kForeignNames(QStringLiteral(
    "\\b(Mac|MacBook|OS X|Login Items|System Settings|System Preferences|Privacy|Continuity|"
    "Spotlight|Dock|[Mm]enu bar|Screen Recording|iCloud|Keychain|[Aa]ccessibility (access|permission)|"
    "(?i:apple|macos|finder|eventkit|touch id|foundation models))\\b|"
    "\\b(the|physical) notch\\b|notch-sized|[⌃⌥⇧⌘]"));

// A session in which the pages are read: what the fakes report, then what the user did before looking.
struct Session {
    const char* name;
    // Runs before the `AppState` is built, so the model meets these answers from its first query.
    std::function<void(TestPorts&)> system;
    // Runs on the finished model before the `RootView` exists, so the pages open onto the state
    // that the action left behind.
    std::function<void(AppState&)> before;
};

const Session kSessions[] = {
    {"x11", [](TestPorts&) {}, [](AppState&) {}},
    {"x11 with the keyboard held by another program",
     [](TestPorts& ports) { ports.keyboardGrab.refuse = true; },
     [](AppState& app) { app.cleanMode().activate(); }},
    {"wayland without the desktop's capture",
     [](TestPorts& ports) {
         ports.accessibility.trusted = false;
         ports.screenAccess.granted = false;
         ports.desktopCapture.available = false;
     },
     [](AppState& app) {
         app.cleanMode().activate();
         app.captureText().capture();
     }},
    {"helper awaiting approval",
     [](TestPorts& ports) { ports.batteryHelper.currentStatus = BatteryHelper::Status::requiresApproval; },
     [](AppState& app) { app.keepAwake().setClamshellMode(true); }},
    {"helper missing",
     [](TestPorts& ports) { ports.batteryHelper.currentStatus = BatteryHelper::Status::notFound; },
     [](AppState& app) { app.keepAwake().setClamshellMode(true); }},
    {"calendars unreadable", [](TestPorts& ports) { ports.calendar.accessNow = CalendarAccess::denied; },
     [](AppState&) {}},
    {"microphone refused", [](TestPorts& ports) { ports.microphoneAccess.granted = false; },
     [](AppState& app) { app.smartNotes().start(); }},
};

// Every route, and the button to press on it to reach a second face, if any.
struct Page {
    Route route;
    // Compared with a button's accessible name or its text; null means the page is read as it
    // opens.
    const char* then = nullptr;
};

std::vector<Page> allPages() {
    std::vector<Page> pages = {{Route::dashboard()}, {Route::settings()}};
    for (ToolID id : allToolIDs())
        pages.push_back({Route::tool(id)});
    // The loop above reads this tool's page as it opens; this entry reads it again with the stored
    // meeting opened. The name must equal the title given in `saveEarlierMeeting`, or the button
    // is not found.
    pages.push_back({Route::tool(ToolID::smartNotes), "Meeting from before"});
    return pages;
}

QString nameOf(const Route& route) {
    if (route == Route::dashboard())
        return QStringLiteral("dashboard");
    if (route == Route::settings())
        return QStringLiteral("settings");
    // Reached only for tool routes, so a new route without a tool needs its own case above.
    return rawValue(route.toolID());
}

// Handling one event can post another, such as a layout request after a page change, so several
// passes are made. Timers that are not yet due are not waited for.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Every text a user can read or hear on the page: labels and button texts, accessible names and tooltips.
QStringList readableTexts(const QWidget& page) {
    QStringList texts;
    // `findChildren` leaves out the page itself, so it is put in by hand. Hidden children are
    // included, which means that texts not currently on view are checked too.
    QList<const QWidget*> widgets = {&page};
    for (const QWidget* child : page.findChildren<QWidget*>())
        widgets.append(child);
    for (const QWidget* widget : widgets) {
        // Reading the property by name covers labels, buttons and other text widgets without a
        // cast for each type. A widget without it gives an invalid variant, which cannot convert
        // to a string and so adds nothing.
        const QVariant text = widget->property("text");
        for (const QString& value :
             {text.canConvert<QString>() ? text.toString() : QString(), widget->accessibleName(),
              widget->accessibleDescription(), widget->toolTip()})
            if (!value.isEmpty())
                texts.append(value);
    }
    return texts;
}

// Returns the first match in `findChildren` order, or null if there is none.
QAbstractButton* buttonNamed(const QWidget& page, const QString& name) {
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>())
        if (button->accessibleName() == name || button->text() == name)
            return button;
    return nullptr;
}

// A meeting of an earlier version: its summary engine under the stored name.
void saveEarlierMeeting() {
    // The engine name in the summary is one that the pattern catches, so a page that showed the
    // stored value unchanged would fail the test.
    MeetingSession session{QUuid::createUuid(),
                           QDateTime(QDate(2025, 3, 4), QTime(10, 0), Qt::UTC),
                           QStringLiteral("Meeting from before"),
                           95,
                           {{QUuid::createUuid(), QStringLiteral("You"), QStringLiteral("Hello there."), 0}},
                           {QStringLiteral("Hello."), {}, QStringLiteral("Apple Intelligence")}};
    // A failed assertion leaves only this helper. As it is called from `SetUp`, the fatal failure
    // still keeps the test body from running.
    ASSERT_TRUE(MeetingSession::save(session));
}

class PageTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is kept for `TearDown`, since the environment belongs to the whole process
        // and later tests would otherwise inherit a deleted folder.
        m_previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        saveEarlierMeeting();
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_previousData); }

private:
    QTemporaryDir m_data;
    QByteArray m_previousData;
};

TEST_F(PageTextsTest, NoPageNamesTheOtherSystem) {
    for (const Session& session : kSessions) {
        // Each session starts with fresh ports and a fresh model, so nothing carries over from the
        // one before. The order of declaration matters at the end of the turn: the view goes
        // first, then the model, then the ports they rest on.
        TempLogFolder logs;
        TestPorts ports;
        session.system(ports);
        AppState app(ports.ports());
        session.before(app);
        settle();
        RootView root(app);
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.setFixedWidth(360);
        root.show();

        for (const Page& page : allPages()) {
            const std::string where = std::string(session.name) + " / " + nameOf(page.route).toStdString();
            app.setRoute(Route::dashboard()); // a fresh page each time, also for the same route twice
            app.setRoute(page.route);
            settle();
            // `root.page()` is asked for again after each step and not kept, because a route
            // change or a click may put another widget in its place.
            if (page.then) {
                QAbstractButton* button = buttonNamed(*root.page(), QString::fromUtf8(page.then));
                ASSERT_NE(button, nullptr) << where << ": no " << page.then;
                button->click();
                settle();
            }
            const QStringList texts = readableTexts(*root.page());
            // Without this check a page that came up empty would pass, as the loop below would
            // have nothing to look at.
            EXPECT_FALSE(texts.isEmpty()) << where;
            for (const QString& text : texts)
                EXPECT_FALSE(kForeignNames.match(text).hasMatch())
                    << where << ": \"" << text.toStdString() << '"';
        }
        // Statuses are also read straight from the tools, which covers wording that no page
        // happened to show in this session.
        for (QuinbleTool* tool : app.allTools())
            EXPECT_FALSE(kForeignNames.match(tool->status()).hasMatch())
                << session.name << " / status of " << rawValue(tool->kind()).toStdString() << ": \""
                << tool->status().toStdString() << '"';
    }
}

// Each shortcut chip names its keys as this system does, stored bindings too: ⌘ is the Super key.
TEST_F(PageTextsTest, ShortcutChipsNameTheirKeys) {
    // The row ending in 9 comes from the binding stored below, whose `display` text holds the
    // other system's symbols; the page has to show it as "Ctrl+Alt+Super+9".
    const struct {
        Route route;
        const char* keys;
    } cases[] = {
        {Route::tool(ToolID::micMute), "Alt+Super+M"},
        {Route::settings(), "Alt+Super+M"},
        {Route::tool(ToolID::captureText), "Shift+Super+2"},
        {Route::tool(ToolID::shortcuts), "Ctrl+Alt+M"},
        {Route::tool(ToolID::shortcuts), "Ctrl+Alt+Super+9"},
        {Route::tool(ToolID::windowSnap), "Ctrl+Alt+Left"},
    };
    TempLogFolder logs;
    TestPorts ports;
    // As an earlier version stored a recorded binding.
    ports.defaults->setData("shortcuts.bindings",
                            R"({"notes":{"keyCode":25,"carbonMods":6400,"display":"⌃⌥⌘9","enabled":true}})");
    // Built only after the binding is stored, so that the model finds it even if it reads its
    // settings once at the start.
    AppState app(ports.ports());
    RootView root(app);
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    for (const auto& c : cases) {
        app.setRoute(c.route);
        settle();
        // `contains` on a string list compares whole entries, so a chip must carry exactly this
        // text; the keys inside a longer sentence do not count.
        EXPECT_TRUE(readableTexts(*root.page()).contains(QString::fromUtf8(c.keys)))
            << nameOf(c.route).toStdString() << ": " << c.keys;
    }
}

// The table itself: a text of the other system is caught, this system's own words are not.
TEST(PageTextsPattern, CatchesTheOtherSystemsNamesOnly) {
    // The samples exercise the different parts of the pattern: names matched in any letter case,
    // as in the capitals of the summary caption, "notch" only after "the" or "physical", and key
    // symbols anywhere, even with no word boundary around them.
    for (const char* foreign :
         {"nothing leaves your Mac.", "Reveal in Finder", "Approve the helper in Login Items",
          "Open System Settings → Privacy & Security", "Show level in menu bar", "Active under the notch",
          "Hover the physical notch to expand it", "Grant Accessibility access to move windows",
          "Apple Speech", "SUMMARY · APPLE INTELLIGENCE", "⇧⌘2", "⌃⌥←", "On · ⌃⌥ + arrows"})
        EXPECT_TRUE(kForeignNames.match(QString::fromUtf8(foreign)).hasMatch()) << foreign;
    // These come close to a match and must pass: "Machine" begins with a listed name but does not
    // end there, and "notch" alone or in "Enable notch panel" lacks the word before it that the
    // pattern asks for.
    for (const char* own : {"nothing leaves your computer.", "Show in File Manager", "Enable notch panel",
                            "Notch", "Machine learning", "Show level in the tray", "Needs an X11 session",
                            "Shift+Super+2", "On · Ctrl+Alt + arrows"})
        EXPECT_FALSE(kForeignNames.match(QString::fromUtf8(own)).hasMatch()) << own;
}

} // namespace
