/*
 * Tests the dashboard from its pure helpers up to clicks on its rows. The helpers `dashboardPill`
 * and `dashboardListHeight` are checked first with fixed numbers, and later tests use them to
 * compute what the live view should show. The view tests build a `DashboardView` on an `AppState`
 * fed by test ports, lay it out without a visible window, and look widgets up by type. Clicks are
 * judged by their effect on the model: the route, the tool's state, or the number of `setActive`
 * calls.
 */
#include "shell/DashboardView.h"
#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "shell/FooterBar.h"
#include "shell/ToolRowView.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Hairline.h"
#include "ui/SectionLabel.h"
#include "ui/StatusPill.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A tool whose switch the test controls: it refuses or accepts setActive.
class SwitchableTool : public QuinbleTool {
public:
    SwitchableTool(ToolID kind, bool accepts)
        : QuinbleTool(kind)
        , m_accepts(accepts) {}

    bool isActive() const override { return m_active; }
    QString status() const override { return m_active ? "On" : "Off"; }
    ToolAccessory accessory() const override { return ToolAccessory::toggle(); }
    void setActive(bool on) override {
        // Counted before the refusal check, so a test can tell a refused click from one that never
        // reached the tool.
        ++setActiveCalls;
        // A refused or repeated request returns without emitting `changed`, so the switch gets no
        // signal from the tool telling it to go back.
        if (!m_accepts || on == m_active)
            return;
        m_active = on;
        emit changed();
    }

    int setActiveCalls = 0;

private:
    bool m_accepts;
    bool m_active = false;
};

class DashboardTest : public ::testing::Test {
protected:
    void show(QWidget& widget) {
        // The widget counts as shown and gets a real layout, but no window appears on the display.
        // The width is fixed before `adjustSize`, so the height is worked out for 360 pixels.
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.setFixedWidth(360);
        widget.show();
        widget.adjustSize();
    }

    // Returns null when no row has this kind, so callers assert on the result before using it.
    ToolRowView* row(DashboardView& dashboard, ToolID kind) {
        for (ToolRowView* row : dashboard.findChildren<ToolRowView*>()) {
            if (row->tool().kind() == kind)
                return row;
        }
        return nullptr;
    }

    TempLogFolder logs;
    TestPorts ports;
    // Declared after `ports` because it is built from them; members are destroyed in reverse, so
    // the ports also outlive the model.
    AppState app{ports.ports()};
};

} // namespace

TEST(DashboardPill, TextAndColourFollowTheActiveCount) {
    struct Case {
        int active;
        QString text;
        QColor color;
    };
    // A count below zero reads as idle, just like zero; the text and colour change together at 1.
    for (const Case& c : {Case{-1, "Idle", Theme::textFaint}, Case{0, "Idle", Theme::textFaint},
                          Case{1, "1 Active", Theme::green}, Case{3, "3 Active", Theme::green},
                          Case{12, "12 Active", Theme::green}}) {
        const DashboardPill pill = dashboardPill(c.active);
        EXPECT_EQ(pill.text, c.text) << c.active;
        EXPECT_EQ(pill.color, c.color) << c.active;
    }
}

TEST(DashboardListHeight, FrameLess150ClampedBetween0And560) {
    struct Case {
        std::optional<int> visible;
        int height;
    };
    // The values sit on both sides of each limit: 709 - 150 = 559 is kept and 710 - 150 = 560 just
    // reaches the maximum, while 151 leaves 1 and 149 would be negative and gives 0. With no known
    // screen height the maximum is used.
    for (const Case& c :
         {Case{std::nullopt, 560}, Case{700, 550}, Case{709, 559}, Case{710, 560}, Case{1200, 560},
          Case{151, 1}, Case{150, 0}, Case{149, 0}, Case{40, 0}, Case{0, 0}}) {
        EXPECT_EQ(dashboardListHeight(c.visible), c.height) << c.visible.value_or(-1);
    }
}

TEST_F(DashboardTest, ShowsFiveSectionsWithTheirRowsInOrder) {
    DashboardView dashboard(app);
    show(dashboard);

    QStringList captions;
    for (const SectionLabel* label : dashboard.findChildren<SectionLabel*>())
        captions << label->text();
    EXPECT_EQ(captions,
              QStringList({"SESSIONS", "CAPTURE & TOOLS", "INPUT & AUDIO", "WINDOWS & MORE", "SYSTEM"}));

    const QList<Card*> cards = dashboard.findChildren<Card*>();
    // Stops the test here on a wrong count, since `expected` is indexed by card below.
    ASSERT_EQ(cards.size(), 5);
    const QList<QStringList> expected = {
        {"Keep Awake", "Presentation Mode", "Meetings", "Smart Notes"},
        {"Capture Text", "Calculator", "Convert", "Compress", "Measure"},
        {"Clean Mode", "Mic Mute", "Audio Mixer"},
        {"Window Snap", "Shortcuts", "Notch"},
        {"Hide Desktop Icons", "Battery", "Devices"},
    };
    int rows = 0;
    for (int i = 0; i < cards.size(); ++i) {
        QStringList titles;
        // Starting at -1 lets the first row sit at 0. `QRect::bottom()` is the last pixel inside
        // the row, so rows that touch still pass: one covering 0 to 39 may be followed by one
        // starting at 40.
        int previousBottom = -1;
        for (const ToolRowView* row : cards[i]->findChildren<ToolRowView*>()) {
            titles << row->tool().title();
            EXPECT_GT(row->geometry().top(), previousBottom);
            previousBottom = row->geometry().bottom();
        }
        EXPECT_EQ(titles, expected[i]);
        // One line before every row but the first, none above the first.
        EXPECT_EQ(cards[i]->findChildren<Hairline*>().size(), titles.size() - 1);
        EXPECT_EQ(cards[i]->findChildren<ToolRowView*>().first()->geometry().top(), 0);
        rows += titles.size();
    }
    EXPECT_EQ(rows, 18);
    EXPECT_EQ(dashboard.findChildren<FooterBar*>().size(), 1);
}

TEST_F(DashboardTest, ListHeightFollowsTheMainScreen) {
    DashboardView dashboard(app);
    show(dashboard);
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(dashboard.list()->height(), dashboardListHeight(screen->availableGeometry().height()));
}

TEST_F(DashboardTest, PillRereadsTheToolsWhenOneChanges) {
    DashboardView dashboard(app);
    show(dashboard);
    const DashboardPill expected = dashboardPill(app.activeToolCount());
    EXPECT_EQ(dashboard.pill()->text(), expected.text);
    EXPECT_EQ(dashboard.pill()->color(), expected.color);

    // The active count does not change in this test, so a pill that ignored the signal would still
    // look right. The false text makes the reread visible: only a refresh can bring the expected
    // text back.
    dashboard.pill()->setText("stale");
    emit app.tool(ToolID::battery).changed();
    EXPECT_EQ(dashboard.pill()->text(), expected.text);
}

TEST_F(DashboardTest, ClickOnARowOutsideItsSwitchOpensTheToolPage) {
    for (ToolID kind : {ToolID::calculator, ToolID::keepAwake, ToolID::battery, ToolID::notch}) {
        // The model is shared by all turns, so the route left by the previous click has to be
        // reset, or a click that did nothing could not be told from one that worked.
        app.setRoute(Route::dashboard());
        DashboardView dashboard(app);
        show(dashboard);
        ToolRowView* target = row(dashboard, kind);
        ASSERT_NE(target, nullptr);
        // On the title, well away from the trailing control.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(60, target->height() / 2));
        EXPECT_EQ(app.route(), Route::tool(kind)) << rawValue(kind).toStdString();
    }
}

TEST_F(DashboardTest, ClickOnTheHideDesktopRowOutsideItsSwitchDoesNothing) {
    DashboardView dashboard(app);
    show(dashboard);
    ToolRowView* hide = row(dashboard, ToolID::hideDesktop);
    ASSERT_NE(hide, nullptr);
    const bool before = app.tool(ToolID::hideDesktop).isActive();
    QTest::mouseClick(hide, Qt::LeftButton, {}, QPoint(60, hide->height() / 2));
    // A second click further right, 80 pixels short of the row's end, checks that the space near
    // the switch is just as inert as the title.
    QTest::mouseClick(hide, Qt::LeftButton, {}, QPoint(hide->width() - 80, hide->height() / 2));
    EXPECT_EQ(app.route(), Route::dashboard());
    EXPECT_EQ(app.tool(ToolID::hideDesktop).isActive(), before);
    // Its only control is the switch.
    EXPECT_TRUE(hide->findChild<FSwitch*>()->isVisibleTo(hide));
}

TEST_F(DashboardTest, ARefusedSwitchSpringsBackAnAcceptedOneStays) {
    for (const bool accepts : {false, true}) {
        SwitchableTool tool(ToolID::keepAwake, accepts);
        // The row is built directly on the test's own tool, without a dashboard, because the tools
        // inside `app` cannot be told to refuse.
        ToolRowView rowView(tool, app);
        show(rowView);
        auto* toggle = rowView.findChild<FSwitch*>();
        ASSERT_NE(toggle, nullptr);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(tool.setActiveCalls, 1);
        // A click flips the switch on; it must be off again if the tool refused. With `accepts`
        // false the tool is called once and the switch ends off, with true it is called once and
        // stays on.
        EXPECT_EQ(toggle->isOn(), accepts);
        // The switch takes the click: the row does not open a page.
        EXPECT_EQ(app.route(), Route::dashboard());
    }
}

TEST_F(DashboardTest, RowShowsTheAccessoryOfItsTool) {
    DashboardView dashboard(app);
    show(dashboard);
    for (ToolRowView* rowView : dashboard.findChildren<ToolRowView*>()) {
        const ToolAccessory::Kind kind = rowView->tool().accessory().kind;
        const bool hasSwitch =
            kind == ToolAccessory::Kind::toggle || kind == ToolAccessory::Kind::toggleAndChevron;
        // Each row is expected to own a switch, hidden when the accessory has none. `isVisibleTo`
        // asks about the switch relative to its row, so the result does not depend on whether the
        // windows above are shown.
        EXPECT_EQ(rowView->findChild<FSwitch*>()->isVisibleTo(rowView), hasSwitch)
            << rowView->tool().title().toStdString();
    }
}

// At the panel's width every row's status shows whole, however long, beside its switch and chevron.
TEST_F(DashboardTest, EveryStatusShowsWholeAtThePanelWidth) {
    DashboardView dashboard(app);
    show(dashboard);
    // Lets pending layout events run first, as the widths below are meaningful only after the
    // final layout.
    QCoreApplication::processEvents();
    for (ToolRowView* rowView : dashboard.findChildren<ToolRowView*>()) {
        const auto* status = rowView->findChild<TextLabel*>(QStringLiteral("status"));
        ASSERT_NE(status, nullptr);
        // Compares the width the full text needs in the label's own font with the room inside its
        // margins; a text that needs more would be cut or shortened.
        EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->contentsRect().width())
            << status->text().toStdString();
    }
}
