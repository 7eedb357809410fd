/*
 * Drives the devices page with fake ports and compares the widgets it finds by object name with
 * the readings fed in. Each test fills the fake readings first and then calls open(), because
 * building the AppState already starts a scan and a reading set later would miss it. Once the
 * scans have settled, row() and text() look up what is shown, and screenshot() saves a picture. It
 * also gives the page its final width and height, so the geometry checks in the long name test
 * have to come after it.
 */
#include "tools/system/DevicesDetailView.h"
#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/system/DevicesTool.h"
#include "ui/ClampedTextLabel.h"
#include "ui/TextLabel.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using namespace PageTesting;

// Makes a reading whose id is "id-" plus the normalized name, the same key from which row() builds
// the object name of a row. A level gives sourceRank 0 and a missing one gives 3, so a caller who
// passes std::nullopt changes the rank as well.
BatteryDevice device(const QString& name, std::optional<int> percent, DevicePresence presence,
                     DeviceKind kind = DeviceKind::keyboard) {
    BatteryDevice d;
    d.id = "id-" + normalizedDeviceName(name);
    d.name = name;
    d.percent = percent;
    d.presence = presence;
    d.kind = kind;
    d.sourceRank = percent ? 0 : 3;
    return d;
}

class DevicesPage : public ::testing::Test {
protected:
    // Waits for two Bluetooth reads, as the model scans when it is built and the page asks for a
    // scan when it is shown. Checking isRefreshing() alone could let a test go on before the
    // page's own scan had been counted.
    void open() {
        app = std::make_unique<AppState>(ports.ports());
        page = std::make_unique<DevicesDetailView>(app->devices(), *app);
        showAsInPanel(*page);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !app->devices().isRefreshing() && ports.bluetooth.reads >= 2; }, 5000));
    }
    // Gives null when no row carries that name, so a caller that needs the row has to check before
    // using it.
    QWidget* row(const QString& name) {
        return page->findChild<QWidget*>("device.id-" + normalizedDeviceName(name));
    }
    // Dereferences the label without a check: the parent must be a real row and must hold a
    // TextLabel with this object name, or the test crashes instead of failing.
    QString text(QWidget* parent, const char* name) { return parent->findChild<TextLabel*>(name)->text(); }
    bool screenshot(const QString& name) {
        // A window's height does not follow its width by itself; the panel's scroll area does that.
        page->resize(360, page->hasHeightForWidth() ? page->heightForWidth(360) : page->sizeHint().height());
        // Lets the pending layout work run, so that the picture and later geometry checks see the
        // new size.
        QCoreApplication::processEvents();
        return page->grab().toImage().save(screenshotPath(name));
    }

    // Members are destroyed from the last to the first: the page goes before the AppState it
    // refers to, and the AppState before the ports it was built on. Keep this order when adding a
    // member.
    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
    std::unique_ptr<DevicesDetailView> page;
};

} // namespace

// A row with a level shows it as a percentage. Without one the word depends on the presence:
// paired gives "Wake", connected gives "Reading" and nearby gives "Waiting".
TEST_F(DevicesPage, RowsShowLevelsOrTheWordForTheirPresence) {
    // The computer's own battery is what makes the "macCard" appear; the empty card test resets
    // this reading and expects no such card.
    ports.systemBattery.reading = SystemBatteryReading{64, {}};
    ports.bluetooth.readings.report = {
        device("Desk Keyboard", 81, DevicePresence::connected),
        device("Sleepy Mouse", std::nullopt, DevicePresence::paired, DeviceKind::mouse),
        device("Reading Keys", std::nullopt, DevicePresence::connected),
        device("Pixel", std::nullopt, DevicePresence::nearby, DeviceKind::phone),
        device("A headset with a really rather long name that needs two lines", 23, DevicePresence::connected,
               DeviceKind::headphones),
    };
    open();
    EXPECT_TRUE(page->findChild<QWidget*>("macCard"));
    EXPECT_EQ(text(row("Desk Keyboard"), "percent"), "81%");
    EXPECT_EQ(text(row("Sleepy Mouse"), "word"), "Wake");
    EXPECT_EQ(text(row("Sleepy Mouse"), "subtitle"), "Paired");
    EXPECT_EQ(text(row("Reading Keys"), "word"), "Reading");
    EXPECT_EQ(text(row("Pixel"), "word"), "Waiting");
    EXPECT_TRUE(screenshot("devices"));
    QWidget* longRow = row("A headset with a really rather long name that needs two lines");
    EXPECT_EQ(longRow->findChild<QWidget*>("level")->width(), 72) << "the level keeps its column";
    EXPECT_GT(longRow->findChild<TextLabel*>("name")->height(), 20) << "the name wraps";
}

TEST_F(DevicesPage, EmptyCardAndTheTimerStopsOnLeave) {
    // With no battery of its own and no device in the fake reports, nothing is left to list, which
    // is the condition for the empty card.
    ports.systemBattery.reading.reset();
    open();
    EXPECT_FALSE(page->findChild<QWidget*>("macCard")) << "no battery of its own";
    EXPECT_TRUE(page->findChild<QWidget*>("emptyCard"));
    EXPECT_EQ(ports.clock.running(30s), 1);
    EXPECT_TRUE(screenshot("devices-empty"));
    page->hide();
    EXPECT_EQ(ports.clock.running(30s), 0);
    // Counted after hide(), when the timer no longer runs, so one more read can only come from
    // show(). The exact comparison with reads + 1 also fails if showing the page started two
    // scans.
    const int reads = ports.bluetooth.reads;
    page->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ports.bluetooth.reads == reads + 1; }, 5000))
        << "a scan at once";
}

// A name without break points takes two lines ending in "…" and leaves the other rows as they are.
TEST_F(DevicesPage, ANameWithoutBreakPointsTakesTwoLines) {
    // 300 equal letters offer no space or hyphen to wrap at, so a label that breaks only between
    // words would need one very wide line.
    const QString unbroken(300, u'W');
    ports.bluetooth.readings.report = {
        device(unbroken, 55, DevicePresence::connected),
        device("Desk Keyboard", 81, DevicePresence::connected),
    };
    open();
    // Sets the page to 360 wide and lays it out; the row width and overlap checks below are
    // measured in that state.
    ASSERT_TRUE(screenshot("devices-long-name"));
    QList<QWidget*> rows;
    for (const QString& name : {unbroken, QString("Desk Keyboard")}) {
        // Cuts the name to 20 characters, which keeps the trace of a failure readable for the 300
        // letter name.
        SCOPED_TRACE(name.left(20).toStdString());
        QWidget* shownRow = row(name);
        ASSERT_NE(shownRow, nullptr);
        rows.append(shownRow);
        auto* title = shownRow->findChild<TextLabel*>("name");
        auto* subtitle = shownRow->findChild<TextLabel*>("subtitle");
        QWidget* level = shownRow->findChild<QWidget*>("level");
        // A squeezed label draws its text past its box, over the one next to it.
        for (TextLabel* text : {title, subtitle})
            EXPECT_GE(text->height(), text->fontMetrics().height()) << text->objectName().toStdString();
        EXPECT_LE(title->height(), 2 * title->fontMetrics().lineSpacing()) << "more than two lines";
        EXPECT_LE(title->geometry().bottom(), subtitle->geometry().top()) << "the name overlaps its subtitle";
        EXPECT_LE(subtitle->geometry().bottom(), shownRow->contentsRect().bottom());
        EXPECT_LE(title->geometry().right(), level->geometry().left()) << "the name runs under the level";
        EXPECT_EQ(level->width(), 72);
        EXPECT_LE(shownRow->width(), 360);

        auto* clamped = qobject_cast<ClampedTextLabel*>(title);
        if (!clamped) {
            ADD_FAILURE() << "the name is not cut";
            // ADD_FAILURE does not end the test, so the loop moves on and the other row is still
            // measured.
            continue;
        }
        EXPECT_EQ(clamped->toolTip(), name);
        const QStringList lines = clamped->lines(clamped->contentsRect().width());
        ASSERT_LE(lines.size(), 2);
        // One comparison covers both rows: the unbroken name has to end in the ellipsis, and "Desk
        // Keyboard", which fits, must not.
        EXPECT_EQ(lines.last().endsWith(u'…'), name == unbroken) << lines.last().toStdString();
        // Equal heights mean the layout gave the label all the room its lines need at its actual
        // width.
        EXPECT_EQ(clamped->height(), clamped->heightForWidth(clamped->width())) << "the name is squeezed";
    }
    // Guards the two index accesses below.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0]->geometry().intersects(rows[1]->geometry())) << "rows overlap";
}
