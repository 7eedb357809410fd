/*
 * Tests the snap page: how it words the gap, marks keys that were not granted, shows trust, and
 * passes clicks on to the tool. The page and the tool are kept in step both ways, since clicks on
 * the switch, slider and presets change the tool, and changes made to the tool show up on the
 * page. The fixture builds the app with its tool before the test body runs, but the page only when
 * it is first needed. Elements are found by object name, so renaming one in the page breaks these
 * tests.
 */
#include "tools/windows/WindowSnapView.h"
#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/input-audio/VolumeSlider.h"
#include "tools/windows/WindowSnapTool.h"
#include "ui/FSwitch.h"
#include "ui/PanelHeader.h"
#include "ui/StatusPill.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace {

using namespace PageTesting;

// The text cuts towards zero, so 7.6 gives 7 and -3.9 gives -3. Converting a double that does not
// fit into an integer is undefined in C++, so huge values have to stop at the 64-bit limits, and
// NaN and the infinities need an answer of their own, 0.
TEST(WindowSnapView, GapTextTruncatesAndStaysDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QList<std::pair<double, QString>> cases = {
        {8, "8 px"},
        {7.6, "7 px"},
        {32, "32 px"},
        {-3.9, "-3 px"},
        {nan, "0 px"},
        {inf, "0 px"},
        {-inf, "0 px"},
        {-1e300, "-9223372036854775808 px"},
        {1e300, "9223372036854775807 px"},
    };
    for (const auto& [gap, text] : cases)
        EXPECT_EQ(WindowSnapView::gapText(gap), text) << gap;
}

TEST(WindowSnapView, SliderSetsWholePointsUpTo32) {
    EXPECT_EQ(WindowSnapView::gapForSlider(0), 0);
    EXPECT_EQ(WindowSnapView::gapForSlider(1), 32);
    EXPECT_EQ(WindowSnapView::gapForSlider(0.25f), 8);
    EXPECT_EQ(WindowSnapView::gapForSlider(0.2656f), 8);   // 8.4992
    EXPECT_EQ(WindowSnapView::gapForSlider(0.015625f), 1); // 0.5: halves away from zero
}

class WindowSnapViewTest : public ::testing::Test {
protected:
    // Built on first use so that a test can set trust, keys and settings before the page reads
    // them. The page is declared after the app and is destroyed before it.
    WindowSnapView& page() {
        if (!m_page) {
            m_page = std::make_unique<WindowSnapView>(app.windowSnap(), app);
            showAsInPanel(*m_page);
            QCoreApplication::processEvents();
        }
        return *m_page;
    }
    // Creates the page if there is none yet. A missing child is reported as a failure but does not
    // end the test, so the caller still receives the null pointer.
    template <typename T = QWidget> T* child(const QString& name) {
        T* found = page().findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    StatusPill* pill() { return page().findChild<PanelHeader*>()->pill(); }
    void screenshot(const QString& name) {
        EXPECT_TRUE(page().grab().toImage().save(screenshotPath("window-snap-" + name)));
    }

    TestPorts ports;
    AppState app{ports.ports()};

private:
    std::unique_ptr<WindowSnapView> m_page;
};

TEST_F(WindowSnapViewTest, PillAndTrustCardFollowTrustAndTheSwitch) {
    struct Case {
        bool trusted;
        bool enabled;
        QString pill;
        bool card;
    };
    // The pill reads "On" only with both trust and the switch; the card depends on trust, not on
    // the switch being off.
    const QList<Case> cases = {
        {true, true, "On", false},
        {true, false, "Off", false},
        {false, true, "Off", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pill.toStdString() + (c.card ? " with card" : ""));
        ports.accessibility.trusted = c.trusted;
        app.windowSnap().assignEnabled(c.enabled);
        WindowSnapView view(app.windowSnap(), app);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        EXPECT_EQ(view.findChild<PanelHeader*>()->pill()->text(), c.pill);
        EXPECT_EQ(view.findChild<QWidget*>("trustCard")->isVisibleTo(&view), c.card);
    }
    ports.accessibility.trusted = false;
    screenshot("untrusted");
    // The card says what the user can do; it is no button, since nothing can grant this here.
    EXPECT_TRUE(
        labelTexts(child("trustCard"))
            .contains(
                "Moving windows needs an X11 session: Wayland lets no program move another’s windows."));
    EXPECT_EQ(qobject_cast<QAbstractButton*>(child("trustCard")), nullptr);
}

TEST_F(WindowSnapViewTest, SliderAndSwitchWriteTheToolWithoutAPrompt) {
    ports.accessibility.trusted = false;
    app.windowSnap().assignEnabled(false);
    // Taken after the setup, so that only prompts caused by the click would count.
    const int prompts = ports.accessibility.prompts;
    QTest::mouseClick(child("enabledSwitch"), Qt::LeftButton);
    EXPECT_TRUE(app.windowSnap().enabled());
    EXPECT_EQ(ports.accessibility.prompts, prompts);

    auto* slider = child<VolumeSlider>("gapSlider");
    // The last and first pixel columns have to reach the ends of the range, 32 and 0.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, 8));
    EXPECT_EQ(app.windowSnap().gap(), 32);
    EXPECT_EQ(child<TextLabel>("gapText")->text(), "32 px");
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(0, 8));
    EXPECT_EQ(ports.defaults->value("snap.gap"), UserDefaults::Value(0.0));

    // A gap set on the tool is not rounded to whole points as a click is: the label cuts it to 7,
    // while the slider stands at 7.6 / 32 = 0.2375.
    app.windowSnap().setGap(7.6);
    EXPECT_EQ(child<TextLabel>("gapText")->text(), "7 px");
    EXPECT_FLOAT_EQ(slider->value(), static_cast<float>(7.6 / 32));
}

TEST(WindowSnapView, AnEditedGapShowsWithinTheSlidersRange) {
    const struct {
        UserDefaults::Value stored;
        const char* shown;
        float position;
    } cases[] = {
        {-1e300, "0 px", 0},
        {1e300, "32 px", 1},
        {std::numeric_limits<qint64>::min(), "0 px", 0},
        {std::numeric_limits<double>::quiet_NaN(), "8 px", 0.25f},
        {QByteArray("8"), "8 px", 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TestPorts ports;
        // Stored before the app is built, because its snap tool reads the gap when it is created.
        // The default of 8 puts the slider at 8 / 32 = 0.25.
        ports.defaults->setValue("snap.gap", c.stored);
        AppState app(ports.ports());
        WindowSnapView view(app.windowSnap(), app);
        showAsInPanel(view);
        EXPECT_EQ(view.findChild<TextLabel*>("gapText")->text(), c.shown);
        EXPECT_EQ(view.findChild<VolumeSlider*>("gapSlider")->value(), c.position);
    }
}

// The first list holds the keys of a row, the second all missing keys, in either order. The text
// is empty if none of the row's keys is missing and general if all are; a key is named only when
// its partner still works.
TEST(WindowSnapView, NotRegisteredNamesTheMissingKeyOfAPair) {
    EXPECT_EQ(WindowSnapView::notRegisteredText({123}, {}), "");
    EXPECT_EQ(WindowSnapView::notRegisteredText({123}, {124, 123}), "Not registered");
    EXPECT_EQ(WindowSnapView::notRegisteredText({126, 125}, {125}), "Ctrl+Alt+Down not registered");
    EXPECT_EQ(WindowSnapView::notRegisteredText({126, 125}, {125, 126}), "Not registered");
}

TEST_F(WindowSnapViewTest, ShortcutsMarkTheKeysTheSystemDidNotGive) {
    TempLogFolder logs;
    ports.grabber.taken.insert({124, 0x1800});
    ports.grabber.taken.insert({125, 0x1800});
    // The fixture's app grabbed its keys before these two were marked as taken. Assigning the
    // switch again registers them anew, and now Right and Down are refused.
    app.windowSnap().assignEnabled(true);
    // A hidden label counts as no mark, whatever text it may still hold.
    const auto mark = [this](const QString& row) {
        auto* label = child<TextLabel>("notRegistered." + row);
        return label && label->isVisibleTo(&page()) ? label->text() : QString();
    };
    EXPECT_EQ(mark("Left half"), "");
    EXPECT_EQ(mark("Right half"), "Not registered");
    EXPECT_EQ(mark("Top / Bottom"), "Ctrl+Alt+Down not registered");
    EXPECT_EQ(mark("Maximize"), "");
    screenshot("keys-missing");
    // A row with a mark is taller, its key chip is not; a chip with a key the system did not give is
    // drawn faint and struck through, by the names of its keys.
    const auto keys = [this](const QString& row) { return child("keys." + row)->findChild<TextLabel*>(); };
    // The chip for Top / Bottom covers two keys and is struck through as a whole although only
    // Down is missing.
    for (const auto& [row, text, held] :
         {std::tuple{"Left half", "Ctrl+Alt+Left", true}, std::tuple{"Right half", "Ctrl+Alt+Right", false},
          std::tuple{"Top / Bottom", "Ctrl+Alt+Up/Down", false},
          std::tuple{"Maximize", "Ctrl+Alt+Return", true}}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(child(QString("keys.") + row)->height(), child("keys.Left half")->height());
        EXPECT_EQ(child(QString("keys.") + row)->height(),
                  child(QString("keys.") + row)->sizeHint().height());
        EXPECT_EQ(keys(row)->text(), text);
        EXPECT_EQ(keys(row)->font().strikeOut(), !held);
        // Compares two truth values, so a held key's chip must also be in some colour other than
        // the faint one.
        EXPECT_EQ(keys(row)->color() == Theme::textFaint, !held);
    }

    // Taken back later, the mark follows; off, nothing is meant to be held.
    ports.grabber.refuseLater(app.windowSnap().hotKeyIDs().last());
    EXPECT_EQ(mark("Maximize"), "Not registered");
    EXPECT_TRUE(keys("Maximize")->font().strikeOut());
    // Right and Down are still taken in the grabber, yet with the tool off their marks and strikes
    // have to go too.
    QTest::mouseClick(child("enabledSwitch"), Qt::LeftButton);
    for (const QString row : {"Left half", "Right half", "Top / Bottom", "Maximize"}) {
        EXPECT_EQ(mark(row), "") << row.toStdString();
        EXPECT_FALSE(keys(row)->font().strikeOut()) << row.toStdString();
    }
}

TEST_F(WindowSnapViewTest, PresetsSnapTheirZones) {
    // Assigned after the app was built, so the tool has to use this very object and not a copy for
    // the requests to appear here.
    ports.windowFrames = FakeWindowFrames::laptop();
    screenshot("trusted");
    // Quarter goes to the top left, 712 × 429.5, and Thirds to the left third, both at the y-down
    // corner (8, 33).
    for (const auto& [name, frame] : {std::pair{QString("Quarter"), QRectF(8, 33, 712, 429.5)},
                                      std::pair{QString("Thirds"), QRectF(8, 33, 1424.0 / 3, 859)}}) {
        // Emptied for each preset, so that a count of one means this click sent exactly one
        // request.
        ports.windowFrames.requests.clear();
        QTest::mouseClick(child("preset." + name), Qt::LeftButton);
        ASSERT_EQ(ports.windowFrames.requests.size(), 1) << name.toStdString();
        EXPECT_EQ(ports.windowFrames.requests[0].frame, frame) << name.toStdString();
    }
}

} // namespace
