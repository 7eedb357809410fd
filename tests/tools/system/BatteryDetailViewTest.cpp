/*
 * Checks the battery page from the outside: what it shows for a given battery, power supply and
 * helper state, and which settings its controls send back. A test prepares the fake ports first
 * and then calls page(), which builds the AppState and the view on top of them. After that it
 * changes a fake or a setting and reads the page's child widgets by object name. Changes to the
 * battery or power fakes reach the page through refresh() or a new appearance, whereas changes to
 * the fake helper show by themselves. Some states are also compared with the dashboard row or
 * saved as screenshots.
 */
#include "tools/system/BatteryDetailView.h"
#include "app/AppState.h"
#include "shell/ToolRowView.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/input-audio/VolumeSlider.h"
#include "tools/system/BatteryGlyph.h"
#include "ui/Chip.h"
#include "ui/FSwitch.h"
#include "ui/NoticeRow.h"
#include "ui/PanelHeader.h"
#include "ui/StatusPill.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using Applied = FakeBatteryHelper::Applied;
using Status = BatteryHelper::Status;

namespace {

using namespace PageTesting;

const QColor kGreen{50, 215, 75};
const char* const kHelperMissing =
    "Charge control needs the battery helper that the Quinble package installs; "
    "the system bus can’t start it here.";

// The members stand in the order they depend on each other. C++ destroys them in reverse, so the
// page goes before the AppState whose battery tool it was given, and the AppState before the ports
// it was built from.
class BatteryDetailViewTest : public ::testing::Test {
protected:
    // Builds the page on the first call and returns the same one afterwards. Whatever the tool
    // should start with, such as a stored limit or a missing battery, has to be in ports before
    // that call. The event loop turn lets work queued at start-up run before the test looks.
    BatteryDetailView& page() {
        if (!m_page) {
            app = std::make_unique<AppState>(ports.ports());
            m_page = std::make_unique<BatteryDetailView>(app->battery(), *app, kGreen);
            showAsInPanel(*m_page);
            QCoreApplication::processEvents();
        }
        return *m_page;
    }
    // Needs an earlier page() call, since app is null until then.
    BatteryTool& tool() { return app->battery(); }
    QString text(const char* name) { return page().findChild<TextLabel*>(name)->text(); }
    template <typename T> T* child(const char* name) { return page().findChild<T*>(name); }
    // Asks whether the widget would appear along with the page, so the result doesn't depend on
    // the state of the page's own window.
    bool shown(const char* name) { return page().findChild<QWidget*>(name)->isVisibleTo(&page()); }
    // Sets the slider by a press and release at one point, with no movement between. On a slider
    // 200 wide, 0.6 lands on x = 120, and 1.0 lands on x = 200, one past the last pixel, which the
    // slider must still take as its maximum.
    void dragTo(VolumeSlider* slider, double fraction) {
        const QPoint at(qRound(fraction * slider->width()), slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, at);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    }
    bool screenshot(const QString& name) { return saveScreenshot(page(), name); }

    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;

private:
    std::unique_ptr<BatteryDetailView> m_page;
};

} // namespace

TEST(BatterySliders, MapPositionsToWholeSettings) {
    // The settings follow low + position × (high − low), rounded to a whole number. For the limit,
    // 50 to 100, position 0.6 gives 50 + 0.6 × 50 = 80, and 0.25 gives 62.5, so 63. For heat, 30
    // to 45, 0.1 gives 31.5, so 32.
    const struct {
        BatteryTool::Range range;
        float position;
        double setting;
    } cases[] = {
        {BatteryTool::kLimitRange, 0.0f, 50},
        {BatteryTool::kLimitRange, 1.0f, 100},
        {BatteryTool::kLimitRange, 0.6f, 80},
        {BatteryTool::kLimitRange, 0.25f, 63}, // half away from zero
        {BatteryTool::kDischargeRange, 0.5f, 55},
        {BatteryTool::kHeatRange, 0.5f, 38},
        {BatteryTool::kHeatRange, 0.1f, 32},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sliderSetting(c.position, c.range), c.setting) << c.position;
    // The reverse direction: (80 − 50) / 50 = 0.6, and the low end of a range sits at 0.
    EXPECT_FLOAT_EQ(sliderPosition(80, BatteryTool::kLimitRange), 0.6f);
    EXPECT_FLOAT_EQ(sliderPosition(30, BatteryTool::kHeatRange), 0.0f);
    // A temperature of 0 stands for no reading, so it appears as a dash and not as 0°C.
    EXPECT_EQ(batteryTempText(0), "—");
    EXPECT_EQ(batteryTempText(30.4), "30°C");
}

TEST_F(BatteryDetailViewTest, StateLineFollowsTheFirstThatApplies) {
    // Discharging outranks the limit when both are on. The limit is mentioned on mains power
    // alone: unplugged, the same setting gives a plain “On battery”.
    const struct {
        bool discharge, limit, onMains;
        const char* line;
    } cases[] = {
        {true, true, true, "Running on battery to reach 50%"},
        {false, true, true, "Charging paused — holding at limit"},
        {false, true, false, "On battery"},
        {false, false, true, "Charging"},
        {false, false, false, "On battery"},
    };
    page();
    for (const auto& c : cases) {
        ports.acPower.onMains = c.onMains;
        tool().setDischargeEnabled(c.discharge);
        tool().setLimitEnabled(c.limit);
        // The power fake is a plain field that announces nothing, so the tool is told to read it
        // again.
        tool().refresh();
        EXPECT_EQ(text("stateLine"), QString::fromUtf8(c.line));
        // The bolt stands for mains power, not for charging: it stays while the limit holds the
        // battery and while the battery is drained on purpose.
        EXPECT_EQ(child<SymbolImage>("bolt")->isVisibleTo(&page()), c.onMains);
    }
}

// With the limit on, the line says what the battery does as the level moves: it charges up to the
// limit, is held there, and charges again only once the level has fallen by the band (5 points).
TEST_F(BatteryDetailViewTest, StateLineSaysWhetherTheBatteryIsHeldAtTheLimit) {
    // With a limit of 90 and a band of 5, charging stops at 90 and resumes at 85. Levels in
    // between depend on what came before: 87 follows 90 and is still held, 88 follows 85 and is
    // still charging. The order of the rows therefore matters.
    const struct {
        int level;
        const char* line;
    } levels[] = {
        {85, "Charging"},
        {89, "Charging"},
        {90, "Charging paused — holding at limit"},
        {87, "Charging paused — holding at limit"},
        {85, "Charging"},
        {88, "Charging"},
    };
    ports.acPower.onMains = true;
    // The tool starts below the limit, so no earlier hold colours the first row.
    ports.systemBattery.reading = SystemBatteryReading{85, {}};
    ports.defaults->setDouble("bat.chargeLimit", 90);
    ports.defaults->setBool("bat.limitEnabled", true);
    page();
    for (const auto& l : levels) {
        SCOPED_TRACE(l.level);
        ports.systemBattery.reading = SystemBatteryReading{l.level, {}};
        tool().refresh();
        EXPECT_EQ(text("stateLine"), QString::fromUtf8(l.line));
        // The pill reports the option and not the moment: it stays On whether the battery is
        // charging or held.
        EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "On");
    }
    ports.systemBattery.reading = SystemBatteryReading{92, {}};
    tool().refresh();
    tool().setChargeLimit(100);
    EXPECT_EQ(text("stateLine"), "Charging") << "a limit of 100 holds nothing";
}

// The page redraws as the helper client learns what became of the configuration it sent.
TEST_F(BatteryDetailViewTest, StateLineSaysWhenTheSettingsAreNotInForce) {
    using Charge = BatteryHelper::Charge;
    // A request still under way reads the same as one that failed, since in both cases the
    // settings are not known to be in force.
    const struct {
        Charge charge;
        const char* line;
    } cases[] = {
        {Charge::applied, "Charging paused — holding at limit"},
        {Charge::sent, "Not applied: the battery helper isn’t enforcing these settings."},
        {Charge::notApplied, "Not applied: the battery helper isn’t enforcing these settings."},
        {Charge::replaced, "Not applied: another user’s charge settings replaced these."},
    };
    page();
    tool().setLimitEnabled(true);
    for (const auto& c : cases) {
        ports.batteryHelper.setCharge(c.charge);
        EXPECT_EQ(text("stateLine"), QString::fromUtf8(c.line));
    }
    // The last outcome shown was another user's replacement, so this also checks that turning the
    // limit off clears that message.
    tool().setLimitEnabled(false);
    EXPECT_EQ(text("stateLine"), "Charging") << "turned off and confirmed";
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Off");
}

// A turn-off, or any request, that was not taken shows in the state line, the header's pill and the
// dashboard row alike, with why when polkit refused it or nobody answered.
TEST_F(BatteryDetailViewTest, ARequestNotTakenIsSaidAlikeOnThePageAndTheRow) {
    using Charge = BatteryHelper::Charge;
    using Failure = BatteryHelper::Failure;
    // With the limit off, an unconfirmed request is worded as charging not being back to normal;
    // with it on, as settings that aren't enforced. Failure::other adds no reason in brackets.
    const struct {
        bool limitOn;
        Charge charge;
        Failure failure;
        const char* line;
        const char* pill;
        const char* row;
    } cases[] = {
        {false, Charge::notApplied, Failure::notAuthorised,
         "Not applied: the battery helper hasn’t confirmed that charging is back to normal (not authorised; "
         "trying "
         "again).",
         "Not applied", "Not applied"},
        {false, Charge::sent, Failure::unanswered,
         "Not applied: the battery helper hasn’t confirmed that charging is back to normal (no answer in "
         "time; "
         "trying again).",
         "Not applied", "Not applied"},
        {false, Charge::none, Failure::none, "Charging", "Off", "No limit · 80%"},
        {true, Charge::notApplied, Failure::unanswered,
         "Not applied: the battery helper isn’t enforcing these settings (no answer in time; trying again).",
         "Not applied", "Not applied"},
        {true, Charge::notApplied, Failure::other,
         "Not applied: the battery helper isn’t enforcing these settings.", "Not applied", "Not applied"},
        {true, Charge::replaced, Failure::none, "Not applied: another user’s charge settings replaced these.",
         "Not applied", "Not applied"},
        {true, Charge::applied, Failure::none, "Charging paused — holding at limit", "On", "Charging to 80%"},
    };
    page();
    ToolRowView row(tool(), *app);
    // Taken while the battery's options are off, so the differences below are the battery's own
    // share of the count.
    const int othersActive = app->activeToolCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        tool().setLimitEnabled(c.limitOn);
        // Set after the switch, so that this row's outcome is the last one the page and the
        // dashboard row hear about.
        ports.batteryHelper.setCharge(c.charge, c.failure);
        EXPECT_EQ(text("stateLine"), QString::fromUtf8(c.line));
        EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), c.pill);
        auto* status = row.findChild<TextLabel*>("status");
        EXPECT_EQ(status->text(), QString::fromUtf8(c.row));
        const bool inForce = QString::fromUtf8(c.row) != "Not applied";
        EXPECT_EQ(status->color(), inForce ? tool().statusColor() : Theme::orangeSoft);
        // The check above measures against the tool's own colour when the settings are in force,
        // so this one makes sure that colour is not the warning orange. Otherwise it rules out the
        // green.
        EXPECT_NE(status->color(), inForce ? Theme::orangeSoft : Theme::greenSoft);
        // A limit that is switched on but not applied is not counted, so the count follows the
        // pill rather than the switch.
        EXPECT_EQ(app->activeToolCount() - othersActive, QString(c.pill) == "On" ? 1 : 0)
            << "the header counts it when it is on";
    }
    // The last row left the limit applied, so the refused turn-off is set up again for the
    // pictures.
    tool().setLimitEnabled(false);
    ports.batteryHelper.setCharge(Charge::notApplied, Failure::notAuthorised);
    EXPECT_TRUE(savePanelScreenshot(*app, Route::tool(ToolID::battery), "battery-turn-off-not-applied"));
    EXPECT_TRUE(savePanelScreenshot(*app, Route::dashboard(), "dashboard-battery-not-applied"));
}

TEST_F(BatteryDetailViewTest, ControlsWriteTheSettings) {
    ports.defaults->setBool("bat.limitEnabled", true);
    page();
    // The two ends of the slider are 50 and 100. Dragging to a preset's value also selects that
    // preset's chip.
    dragTo(child<VolumeSlider>("limitSlider"), 0.0);
    EXPECT_EQ(tool().chargeLimit(), 50);
    dragTo(child<VolumeSlider>("limitSlider"), 1.0);
    EXPECT_EQ(tool().chargeLimit(), 100);
    EXPECT_EQ(text("limitValue"), "100%");
    EXPECT_TRUE(child<Chip>("preset.100")->isSelected());

    click(child<Chip>("preset.80"));
    // Read from the stored defaults rather than from the tool, to show that the choice is saved.
    EXPECT_EQ(defaultsDouble(*ports.defaults, "bat.chargeLimit", 0), 80);
    EXPECT_TRUE(child<Chip>("preset.80")->isSelected());
    EXPECT_FALSE(child<Chip>("preset.100")->isSelected());

    // The limit alone calls for neither the discharge block nor the power notice; heat protection
    // brings up its own block and the notice.
    EXPECT_FALSE(shown("dischargeBlock"));
    EXPECT_FALSE(shown("powerNotice"));
    click(child<FSwitch>("heatSwitch"));
    EXPECT_TRUE(tool().heatProtect());
    EXPECT_TRUE(shown("heatBlock"));
    EXPECT_TRUE(shown("powerNotice"));
    dragTo(child<VolumeSlider>("heatSlider"), 1.0);
    EXPECT_EQ(text("heatValue"), "45°C");
    // The request carries the whole configuration and not just the changed value: limit 80 from
    // the preset, 0 because discharging is off, and 45 from the heat slider.
    EXPECT_EQ(ports.batteryHelper.applied.back(), (Applied{80, 0, 45, 5}));

    // After the first click heat protection is still on, so there is nothing to clear yet. The
    // second leaves no option on, and that accounts for the single clearAll.
    click(child<FSwitch>("limitSwitch"));
    click(child<FSwitch>("heatSwitch"));
    EXPECT_FALSE(tool().isActive());
    EXPECT_EQ(ports.batteryHelper.clearAllCalls, 1);
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Off");
}

TEST_F(BatteryDetailViewTest, GlyphAndHealthTiles) {
    // The fill is a share of 64, so 50% gives 32, with a minimum of 8: 3% would be 1.92 and an
    // empty battery 0, and both are drawn at 8.
    const struct {
        int level;
        double frame;
    } glyphs[] = {{3, 8}, {0, 8}, {50, 32}, {100, 64}};
    for (const auto& g : glyphs)
        EXPECT_EQ(BatteryGlyph(g.level / 100.0, kGreen).fillFrameWidth(), g.frame) << g.level;

    // The inner values are cycles, capacity and temperature. The missing temperature turns its own
    // tile into a dash while the others keep their numbers.
    ports.systemBattery.reading = SystemBatteryReading{42, {231, 88, 0}};
    page();
    EXPECT_EQ(text("level"), "42%");
    EXPECT_DOUBLE_EQ(page().findChild<BatteryGlyph*>()->level(), 0.42);
    EXPECT_TRUE(shown("health"));
    EXPECT_EQ(text("capacity"), "88%");
    EXPECT_EQ(text("cycles"), "231");
    EXPECT_EQ(text("temp"), "—");

    // Each appearance reads the battery again.
    ports.systemBattery.reading = SystemBatteryReading{43, {231, 88, 30.4}};
    page().hide();
    page().show();
    EXPECT_EQ(text("level"), "43%");
    EXPECT_EQ(text("temp"), "30°C");
}

// A computer without a battery, and with no helper the bus can start (a desktop or a virtual
// machine): the page says there is no battery, and everything stays inside the panel's margins.
TEST_F(BatteryDetailViewTest, WithoutABatteryThePageSaysSoWithinThePanel) {
    ports.systemBattery.reading.reset();
    ports.batteryHelper.currentStatus = Status::notFound;
    ports.defaults->setBool("bat.heat", true); // stored on a computer that had one
    page();
    // The switches have nothing to act on: off, greyed, and flipping one does nothing.
    for (const char* name : {"limitSwitch", "dischargeSwitch", "heatSwitch"}) {
        auto* control = child<FSwitch>(name);
        EXPECT_FALSE(control->isOn()) << name;
        EXPECT_FALSE(control->isEnabled()) << name;
        // A disabled switch takes no clicks, so the signal is emitted directly to check that the
        // option stays off even when the page's handler runs.
        emit control->switched(true);
        EXPECT_FALSE(control->isOn()) << name;
    }
    EXPECT_FALSE(tool().limitEnabled());
    EXPECT_FALSE(tool().dischargeEnabled());
    EXPECT_FALSE(shown("heatBlock"));
    EXPECT_FALSE(child<VolumeSlider>("limitSlider")->isEnabled());
    EXPECT_FALSE(child<Chip>("preset.80")->isEnabled());
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Off");
    EXPECT_FALSE(tool().isActive()) << "not counted active";
    // Although heat protection is stored as on, the helper gets neither a configuration nor a
    // clear.
    EXPECT_TRUE(ports.batteryHelper.applied.empty());
    EXPECT_EQ(ports.batteryHelper.clearAllCalls, 0);
    EXPECT_FALSE(shown("health"));
    EXPECT_EQ(text("level"), "No battery");
    EXPECT_EQ(text("stateLine"), "This computer has no battery to charge or limit.");
    EXPECT_FALSE(shown("bolt"));
    EXPECT_FALSE(page().findChild<BatteryGlyph*>()->isVisibleTo(&page())) << "no charge to draw";
    EXPECT_EQ(tool().status(), "No battery");
    EXPECT_EQ(tool().accessory(), ToolAccessory::chevron()) << "no level beside “No battery”";

    // Lets the layout choose the size: a text or control needing more room would push the page
    // past the panel's width of 360.
    page().adjustSize();
    EXPECT_EQ(page().width(), 360);
    const auto* header = page().findChild<PanelHeader*>();
    const auto* pill = header->findChild<StatusPill*>();
    // The point at x = width is the pill's right edge, which may reach 348. The header has this
    // narrower margin of 12, which is why the loop below leaves it out.
    EXPECT_LE(pill->mapTo(&page(), QPoint(pill->width(), 0)).x(), 360 - 12) << "the pill keeps its margin";
    for (QWidget* widget : page().findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&page()) || widget == header || header->isAncestorOf(widget))
            continue;
        const QRect inPage(widget->mapTo(&page(), QPoint(0, 0)), widget->size());
        // QRect::right() is the last column inside the rectangle, so a widget that starts at 16
        // and is 328 wide gives 343, within the limit of 344.
        EXPECT_LE(inPage.right(), 360 - 16)
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    EXPECT_TRUE(savePanelScreenshot(*app, Route::tool(ToolID::battery), "battery-no-battery"));
}

TEST_F(BatteryDetailViewTest, HelperRowFollowsTheStatus) {
    const struct {
        Status status;
        const char* symbol;
        const char* text;
        int registrations, loginItems;
    } cases[] = {
        {Status::enabled, "checkmark.seal.fill", "Charge-control helper installed and active.", 0, 0},
        {Status::requiresApproval, "exclamationmark.triangle.fill",
         "Approve “QuinbleBatteryHelper” when the system asks for your password to enable charge control.", 0,
         1},
        // The package installs the helper: the row says so and offers nothing it cannot do.
        {Status::notRegistered, "info.circle", kHelperMissing, 0, 0},
        {Status::notFound, "info.circle", kHelperMissing, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each status gets its own tool and view, built after the status is set, so the fixture's
        // shared page is not used here.
        TestPorts fakes;
        fakes.batteryHelper.currentStatus = c.status;
        fakes.batteryHelper.registerSucceeds = false;
        AppState state(fakes.ports());
        BatteryDetailView view(state.battery(), state, kGreen);
        // The view is laid out as if shown but opens no window on the screen. The click below
        // needs the row's real rectangle.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(360, 900);
        view.show();
        auto* row = view.findChild<NoticeRow*>("helperRow");
        EXPECT_EQ(row->symbol(), c.symbol);
        EXPECT_EQ(row->noticeText(), QString::fromUtf8(c.text));
        // The row is clicked in each state, but waiting for approval is the one state where that
        // leads somewhere: it opens the login items once.
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        EXPECT_EQ(fakes.batteryHelper.registerCalls, c.registrations);
        EXPECT_EQ(fakes.batteryHelper.loginItemsOpened, c.loginItems);
        EXPECT_EQ(row->cursor().shape(), c.loginItems ? Qt::PointingHandCursor : Qt::ArrowCursor)
            << "only a row that acts looks like a button";
        EXPECT_TRUE(fakes.batteryHelper.applied.empty()) << "the row sends no configuration";
    }
}

TEST_F(BatteryDetailViewTest, Screenshots) {
    ports.systemBattery.reading = SystemBatteryReading{76, {412, 91, 31.2}};
    ports.defaults->setBool("bat.limitEnabled", true);
    ports.defaults->setBool("bat.heat", true);
    ports.batteryHelper.currentStatus = Status::requiresApproval;
    // This first call builds the page from the ports above, and the tool() call after it depends
    // on that.
    EXPECT_TRUE(screenshot("battery-limit-heat"));
    tool().setDischargeEnabled(true);
    EXPECT_TRUE(screenshot("battery-discharge"));
}
