/*
 * Shows the mixer page and works it through its widgets, then checks the tool and the sound server
 * behind it. Showing the page starts the tool's monitoring, which fills in a row for each playing
 * application; a row's mute button and slider act on the tool, and the row's text follows. The
 * fixture holds a tool on the private sound server, while the application object serves for routes
 * and for the page with nothing playing. The last tests cover the level texts, the slider's range
 * and the choice of the output device.
 */
#include "tools/input-audio/AudioMixerView.h"
#include "app/AppState.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/audio/PulseAudioStreams.h"
#include "support/Eventually.h"
#include "support/PageTesting.h"
#include "support/PulseAudioSuite.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/TonePlayer.h"
#include "tools/input-audio/AudioMixerTool.h"
#include "tools/input-audio/DevicePicker.h"
#include "tools/input-audio/ProcessTap.h"
#include "tools/input-audio/StreamRow.h"
#include "tools/input-audio/VolumeSlider.h"
#include "ui/Hairline.h"
#include "ui/PanelHeader.h"
#include "ui/TextLabel.h"

#include <QAbstractButton>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

using namespace PageTesting;

// `fraction` runs from 0 to 1 across the widget. Half the height also matters at 0: the point is
// then (0, height / 2) and not the null point, which QTest would take to mean the centre.
void clickAt(QWidget* widget, double fraction) {
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      QPoint(int(widget->width() * fraction), widget->height() / 2));
}

class AudioMixerViewTest : public PulseAudioSuite {
protected:
    // Hidden rows are left out, so the result is what the user would see. A test below uses a
    // row's place in this list as its index into tool.streams().
    QList<StreamRow*> rows(QWidget& page) {
        QList<StreamRow*> visible;
        for (StreamRow* row : page.findChildren<StreamRow*>()) {
            if (row->isVisibleTo(&page))
                visible.append(row);
        }
        return visible;
    }

    // Returns null when no visible row has the name, so a test waits for the rows before it uses
    // the result.
    StreamRow* rowNamed(QWidget& page, const QString& name) {
        for (StreamRow* row : rows(page)) {
            if (row->findChild<TextLabel*>("name")->text() == name)
                return row;
        }
        return nullptr;
    }

    TempLogFolder logs;
    TestPorts ports;
    AppState app{ports.ports()};
    PulseAudioConnection connection;
    PulseAudioDevices devices{connection};
    PulseAudioStreams streams{connection};
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    // Separate from app.audioMixer(): this one plays through the private server, while the
    // application's own uses the test ports.
    AudioMixerTool tool{devices, streams, *defaults, 20ms};
};

TEST_F(AudioMixerViewTest, ShowsTheOutputAndOneRowPerPlayingApplication) {
    TonePlayer music("Music Player"), call("Video Call");
    ASSERT_TRUE(music.start());
    ASSERT_TRUE(call.start());
    AudioMixerView page(tool, app);
    showAsInPanel(page);
    ASSERT_TRUE(tool.isMonitoring());
    // The server reports the players on its own time, so the rows have to be waited for.
    ASSERT_TRUE(eventually([&] { return rows(page).size() == 2; }));

    const QStringList texts = visibleTexts(page);
    for (const QString expected :
         {"Audio Mixer", "System Output", "Null Output", "PLAYING NOW", "Music Player", "Video Call", "100"})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(page.findChild<QWidget*>("empty")->isVisibleTo(&page));
    // A line stands between rows and not after the last, so two rows have one.
    EXPECT_EQ(page.findChild<QWidget*>("streams")->findChildren<Hairline*>().size(), 1);

    StreamRow* musicRow = rowNamed(page, "Music Player");
    musicRow->findChild<QAbstractButton*>("mute")->click();
    EXPECT_EQ(musicRow->findChild<TextLabel*>("level")->text(), "Muted");
    // The stage is looked up by the player's pid, which ties the click on the row to the right
    // application.
    ASSERT_NE(tool.tap(quint32(music.pid())), nullptr);
    EXPECT_FLOAT_EQ(tool.tap(quint32(music.pid()))->gain(), 0.0f);
    StreamRow* callRow = rowNamed(page, "Video Call");
    clickAt(callRow->findChild<VolumeSlider*>(), 0.5);
    // Works because the rows stand in the same order as the tool's streams.
    const AppAudioStream& callStream = tool.streams()[rows(page).indexOf(callRow)];
    // The click lands on a whole pixel, so the value can miss 0.5 by a little.
    EXPECT_NEAR(callStream.volume, 0.5, 0.01);
    // The expected text cuts the percentage the way the row does; rounding here could differ by
    // one from what is shown.
    EXPECT_EQ(callRow->findChild<TextLabel*>("level")->text(), QString::number(int(callStream.volume * 100)));
    EXPECT_NE(tool.tap(quint32(call.pid())), nullptr);
    EXPECT_TRUE(saveScreenshot(page, "audio-mixer"));

    // Hiding the page must end the polling that showing it began.
    page.hide();
    EXPECT_FALSE(tool.isMonitoring());
}

TEST_F(AudioMixerViewTest, WithNothingPlayingShowsTheEmptyCard) {
    // The application's own mixer runs on the test ports, where no player exists, so the page has
    // nothing to list.
    AudioMixerView page(app.audioMixer(), app);
    showAsInPanel(page);
    EXPECT_TRUE(page.findChild<QWidget*>("empty")->isVisibleTo(&page));
    EXPECT_FALSE(page.findChild<QWidget*>("streams")->isVisibleTo(&page));
    EXPECT_TRUE(visibleTexts(page).contains("Nothing is playing"));
    EXPECT_TRUE(saveScreenshot(page, "audio-mixer-empty"));
    page.findChild<PanelHeader*>()->back();
    EXPECT_EQ(app.route(), Route::dashboard());
}

TEST_F(AudioMixerViewTest, LevelTextsCutWhileTheMasterRounds) {
    AppAudioStream stream;
    // 0.999 is 99.9%: the row cuts that to 99, while the master text rounds it to 100. In the same
    // way 0.125, or 12.5%, becomes 13 for the master.
    stream.volume = 0.999f;
    EXPECT_EQ(StreamRow::levelText(stream), "99");
    EXPECT_EQ(AudioMixerView::masterText(0.999f), "100");
    EXPECT_EQ(AudioMixerView::masterText(0.125f), "13");
    stream.muted = true;
    EXPECT_EQ(StreamRow::levelText(stream), "Muted");
}

TEST_F(AudioMixerViewTest, TheSliderTakesTheValueUnderThePointerClamped) {
    VolumeSlider slider(0.5f, Qt::red);
    // At a width of 200 the expected values are easy to read off: x = 100 is 0.5.
    slider.resize(200, 16);
    QSignalSpy moved(&slider, &VolumeSlider::moved);
    clickAt(&slider, 0.0);
    clickAt(&slider, 1.0);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, 8));
    // Built by hand to carry the held left button and a place outside the widget. 260 of 200 would
    // be 1.3, which has to be clamped to 1.
    QMouseEvent beyond(QEvent::MouseMove, QPointF(260, 8), QPointF(260, 8), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&slider, &beyond);
    // Two clicks, a press and a move give one signal each; the releases in the clicks add none.
    ASSERT_EQ(moved.size(), 4);
    EXPECT_FLOAT_EQ(moved[0][0].toFloat(), 0.0f);
    EXPECT_FLOAT_EQ(moved[1][0].toFloat(), 1.0f);
    EXPECT_FLOAT_EQ(moved[2][0].toFloat(), 0.5f);
    EXPECT_FLOAT_EQ(moved[3][0].toFloat(), 1.0f);
}

TEST_F(AudioMixerViewTest, ThePickerMakesTheChosenOutputTheDefaultAndRefreshesAtOnce) {
    // A second output to choose from. pactl prints the new module's number, which is kept for
    // unloading it at the end.
    const QString module = server
                               ->pactl({"load-module", "module-null-sink", "sink_name=quinble_picked",
                                        "sink_properties=device.description=Picked"})
                               .trimmed();
    AudioMixerView page(tool, app);
    showAsInPanel(page);
    auto* picker = page.findChild<DevicePicker*>();
    ASSERT_NE(picker, nullptr);
    QStringList names;
    for (const AudioDevice& device : picker->devices())
        names.append(device.name);
    EXPECT_EQ(names, (QStringList{"Null Output", "Picked"}));
    EXPECT_EQ(picker->menu()->actions().size(), 2);

    picker->select(picker->devices()[1]);
    // Asked through pactl, a separate client, so this shows the server's own default and not what
    // the page believes.
    EXPECT_EQ(server->pactl({"get-default-sink"}).trimmed(), "quinble_picked");
    // Read without a wait: select() has to bring the page up to date before it returns.
    EXPECT_EQ(page.findChild<TextLabel*>("outputName")->text(), "Picked");
    // The first output becomes the default again before the other one is unloaded, so the server
    // is not left to replace a default that disappears.
    picker->select(picker->devices()[0]);
    server->pactl({"unload-module", module});
}

} // namespace
