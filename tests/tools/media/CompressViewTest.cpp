/*
 * Builds the compress page over an app with fake ports and compares what its widgets show with
 * what the tool holds. Tests act on either side, through calls on app.compress() or clicks and
 * drops on the page, let the event loop run, then find widgets by object name, numbered ones such
 * as "result.1" by position. Runs go through a fake media engine with a set output size that can
 * be held in the middle of a file, so progress and savings have known numbers. Two tests stand
 * outside the fixture with an app of their own: one for stored settings, one for a batch of 300
 * files in the whole panel.
 */
#include "tools/media/CompressView.h"

#include "app/AppState.h"
#include "shell/PanelController.h"
#include "shell/RootView.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/input-audio/VolumeSlider.h"
#include "tools/media/CompressTool.h"
#include "tools/media/FileSizeText.h"
#include "ui/FSwitch.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"

#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

using namespace PageTesting;

// Members are destroyed in reverse order of declaration: the page first, then the app it shows,
// then the ports the app was built on. Keep that order when adding members, or the page or the app
// outlives what it was given.
class CompressViewTest : public ::testing::Test {
protected:
    // The page is made on the first lookup, so a test can fill the queue or start a run before it
    // exists. It then has to draw the state it finds, not just later changes:
    // ARunShowsItsProgressThenTheSavings first asks for "progressCard" when the run is already
    // under way.
    CompressView& page() {
        if (!m_page) {
            m_page = std::make_unique<CompressView>(app.compress(), app);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    template <typename T = QWidget> T* child(const QString& name) { return settledChild<T>(page(), name); }
    bool shown(const QString& name) { return isShownIn(page(), name); }
    QString text(const QString& name, QWidget* within = nullptr) {
        QCoreApplication::processEvents();
        auto* label = (within ? within : &page())->findChild<TextLabel*>(name);
        return label ? label->text() : QString("<none>");
    }
    // The files are real because the page shows sizes and the savings are worked out from them.
    // The content is plain filler, so nothing here depends on its being a picture or a movie; the
    // type comes from the name.
    QUrl file(const QString& name, qint64 bytes = 100) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(bytes, 'x'));
        return QUrl::fromLocalFile(out.fileName());
    }
    bool screenshot(const QString& name) {
        return savePanelScreenshot(app, Route::tool(ToolID::compress), name);
    }

    QTemporaryDir dir;
    TempLogFolder logs;
    TestPorts ports;
    AppState app{ports.ports()};

private:
    std::unique_ptr<CompressView> m_page;
};

// Follows the queue from empty to three files and back, with its count repeated in the heading and
// on the button.
TEST_F(CompressViewTest, QueuedFilesShowTheirRowsAndTheCompressButton) {
    EXPECT_FALSE(shown("selected"));
    EXPECT_FALSE(shown("compressButton"));
    EXPECT_FALSE(shown("results"));
    app.compress().add({file("beach-sunset-panorama.jpg"), file("clip.mov"), file("voice memo.m4a")});
    EXPECT_TRUE(shown("selected"));
    EXPECT_TRUE(labelTexts(child("selected")).contains("SELECTED · 3"));
    EXPECT_EQ(child("picked.0")->findChild<SymbolImage*>()->symbol(), "photo");
    EXPECT_EQ(child("picked.1")->findChild<SymbolImage*>()->symbol(), "film");
    // A sound file shares the film symbol with movies; just the picture gets another one.
    EXPECT_EQ(child("picked.2")->findChild<SymbolImage*>()->symbol(), "film");
    EXPECT_TRUE(labelTexts(child("compressButton")).contains("Compress 3 files"));
    EXPECT_TRUE(screenshot("compress-queued"));

    // Rows are numbered by position, so the same name is clicked twice: the first click removes
    // clip.mov, the voice memo moves up to number 1, and the second click removes that. One file
    // is left, and the button changes to the singular "1 file".
    click(child("remove.1"));
    click(child("remove.1"));
    EXPECT_EQ(app.compress().picked().size(), 1);
    EXPECT_TRUE(labelTexts(child("compressButton")).contains("Compress 1 file"));
    click(child("clear"));
    EXPECT_FALSE(shown("selected"));
    EXPECT_FALSE(shown("compressButton"));
}

TEST_F(CompressViewTest, DroppedLocalFilesAreAddedOneByOneLater) {
    QWidget* zone = child("dropZone");
    ASSERT_NE(zone, nullptr);
    QMimeData data;
    // The web address in the middle has no local file behind it and is skipped, so three dropped
    // addresses give two queued files, still in their dropped order.
    data.setUrls({file("a.jpg"), QUrl("https://example.com/b.jpg"), file("c.png")});
    const QPoint at = zone->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the drop before it returns, so the empty queue checked below shows that
    // the handler itself adds nothing and leaves the work to the event loop.
    QCoreApplication::sendEvent(zone, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(app.compress().picked().isEmpty()); // each on a later turn of the event loop
    QCoreApplication::processEvents();
    ASSERT_EQ(app.compress().picked().size(), 2);
    EXPECT_EQ(app.compress().picked()[0].url.fileName(), "a.jpg");
    EXPECT_EQ(app.compress().picked()[1].url.fileName(), "c.png");

    // A click on the same zone opens the file picker, which here answers at once with one file: 2
    // dropped + 1 chosen = 3.
    ports.filePicker.answer = {file("d.mov")};
    click(zone);
    EXPECT_EQ(ports.filePicker.calls, 1);
    EXPECT_EQ(app.compress().picked().size(), 3);
}

TEST_F(CompressViewTest, ARunShowsItsProgressThenTheSavings) {
    // Each output that succeeds has this one size, so a source above 1,200,000 bytes shrinks and
    // one below it grows.
    ports.mediaEngine.setOutputBytes(QByteArray(1'200'000, 'y'));
    // A failure without a reason of its own, so its row below shows the fixed text alone.
    ports.mediaEngine.failFor("notes.txt",
                              MediaConverter::Failure::of(MediaConverter::ConvertError::writeFailed));
    app.compress().add({file("IMG_2041.jpg", 4'100'000), file("notes.txt", 2'000),
                        file("screenshot.png", 900'000), file("holiday.mov", 2'400'000)});
    // Holding the engine before the start stops the run inside its first file, where the card's
    // name and percentage can be read without a race.
    ports.mediaEngine.hold();
    app.compress().start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !ports.mediaEngine.calls().isEmpty(); }, 20000));
    EXPECT_TRUE(shown("progressCard"));
    EXPECT_FALSE(shown("compressButton"));
    EXPECT_EQ(text("currentName"), "IMG_2041.jpg");
    EXPECT_EQ(text("percent"), "10%"); // an image's 0.4 of the first of four files
    EXPECT_TRUE(screenshot("compress-running"));

    ports.mediaEngine.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.compress().isWorking(); }, 20000));
    EXPECT_FALSE(shown("progressCard"));
    EXPECT_FALSE(shown("selected"));
    EXPECT_TRUE(shown("results"));
    // The screenshot grew: it counts against the others.
    EXPECT_EQ(text("savedTotal"),
              "Saved " + fileSizeText(4'100'000 - 1'200'000 - 300'000 + 2'400'000 - 1'200'000));
    EXPECT_EQ(text("savedAverage"), "29% smaller across 3 files"); // (71 - 33 + 50) / 3
    QWidget* failed = child("result.1");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(text("detail", failed), "Couldn’t compress");
    EXPECT_EQ(failed->findChild<QWidget*>("badge"), nullptr);
    EXPECT_TRUE(labelTexts(failed).contains("notes.txt"));
    EXPECT_EQ(text("detail", child("result.0")), fileSizeText(4'100'000) + "  →  " + fileSizeText(1'200'000));
    // 1,200,000 of 4,100,000 bytes is 29.3%, so 70.7% was saved, rounded to 71. The screenshot
    // went from 900,000 to 1,200,000, a third more, and its badge has a plus sign.
    EXPECT_EQ(text("badgeText", child("result.0")), "-71%");
    EXPECT_EQ(text("badgeText", child("result.2")), "+33%");
    // The movie's output has a name of another type: its row names the source too.
    EXPECT_EQ(text("detail", child("result.3")),
              "from holiday.mov · " + fileSizeText(2'400'000) + "  →  " + fileSizeText(1'200'000));
    EXPECT_TRUE(screenshot("compress-results"));

    // A new file begins a new batch: the results of the last one leave the page.
    app.compress().add({file("next.jpg")});
    EXPECT_FALSE(shown("results"));
}

// What the output could not have kept is shown after the fixed text, on as many lines as it takes.
TEST_F(CompressViewTest, AFailureWithAReasonShowsItWhole) {
    ports.mediaEngine.failFor("a-long-animation-name.png",
                              MediaConverter::Failure::cannotKeep(MediaConverter::ConvertError::writeFailed,
                                                                  "PNG can’t hold its 5 frames"));
    app.compress().add({file("a-long-animation-name.png")});
    app.compress().start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.compress().isWorking(); }, 20000));
    auto* detail = child("result.0")->findChild<TextLabel*>("detail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), "Couldn’t compress: PNG can’t hold its 5 frames");
    EXPECT_TRUE(detail->wordWrap());
    // The label must be at least as tall as its text needs when wrapped at its present width, or
    // the last lines of the reason would be cut off.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
    EXPECT_TRUE(screenshot("compress-reason"));
}

// Replacing, a result that saves nothing leaves the original: its row says so, with no saving badge.
TEST_F(CompressViewTest, AnOriginalKeptForAResultNotSmallerSaysSo) {
    // The output of 300 bytes is larger than the source of 200, the case in which replacing would
    // lose space.
    ports.mediaEngine.setOutputBytes(QByteArray(300, 'y'));
    app.compress().setReplaceOriginals(true);
    app.compress().add({file("already-small.jpg", 200)});
    app.compress().start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.compress().isWorking(); }, 20000));
    EXPECT_EQ(text("detail", child("result.0")), "not smaller, original kept");
    EXPECT_EQ(child("result.0")->findChild<QWidget*>("badge"), nullptr);
    EXPECT_TRUE(screenshot("compress-kept"));
}

// Two sources that give one output name each name their source; a batch that grew says so.
TEST_F(CompressViewTest, OutputsOfOneNameNameTheirSourcesAndGrowthIsNoSaving) {
    ports.mediaEngine.setOutputBytes(QByteArray(3'000, 'y'));
    app.compress().add({file("song.flac", 2'000), file("song.mp3", 1'500)});
    app.compress().start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.compress().isWorking(); }, 20000));
    // Both songs become M4A in one folder. The first takes song.m4a, so the second is given
    // song-1.m4a; neither name tells which source it came from, hence the "from" in the details.
    EXPECT_TRUE(labelTexts(child("result.0")).contains("song.m4a"));
    EXPECT_EQ(text("detail", child("result.0")),
              "from song.flac · " + fileSizeText(2'000) + "  →  " + fileSizeText(3'000));
    EXPECT_TRUE(labelTexts(child("result.1")).contains("song-1.m4a"));
    EXPECT_EQ(text("detail", child("result.1")),
              "from song.mp3 · " + fileSizeText(1'500) + "  →  " + fileSizeText(3'000));
    EXPECT_EQ(text("badgeText", child("result.0")), "+50%");
    EXPECT_EQ(text("badgeText", child("result.1")), "+100%");
    // The outputs are 1,000 and 1,500 bytes larger, 2,500 together. The average is taken over the
    // percentages of the files, (50 + 100) / 2 = 75, not over the total bytes, which would give
    // 71.
    EXPECT_EQ(text("savedTotal"), "Grew " + fileSizeText(2'500));
    EXPECT_EQ(text("savedAverage"), "75% larger across 2 files");
}

// Checks both directions: a control changes the tool, and a value set on the tool changes the
// label.
TEST_F(CompressViewTest, TheOptionsFollowAndSetTheTool) {
    CompressTool& tool = app.compress();
    EXPECT_EQ(text("qualityValue"), "70%");
    auto* slider = child<VolumeSlider>("quality");
    ASSERT_NE(slider, nullptr);
    // A click a quarter of the way along sets about 0.25. The tolerance leaves room for whole
    // pixels and the slider's own geometry.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, slider->height() / 2));
    EXPECT_NEAR(tool.quality(), 0.25, 0.02);
    // The percentage is cut off, not rounded: 0.999 shows as 99%, so 100% appears just at the full
    // value.
    tool.setQuality(0.999);
    EXPECT_EQ(text("qualityValue"), "99%");

    EXPECT_FALSE(shown("maxDimensionRow"));
    click(child("resize"));
    EXPECT_TRUE(tool.resizeEnabled());
    EXPECT_TRUE(shown("maxDimensionRow"));
    EXPECT_EQ(text("maxDimensionValue"), "2048 px");
    // The steps end at 8192 going up and at 512 going down, the same bounds that stored values are
    // held to in the test below.
    for (int i = 0; i < 30; ++i)
        click(child("stepUp"));
    EXPECT_EQ(tool.maxDimension(), 8192);
    for (int i = 0; i < 40; ++i)
        click(child("stepDown"));
    EXPECT_EQ(tool.maxDimension(), 512);
    EXPECT_EQ(text("maxDimensionValue"), "512 px");

    click(child("strip"));
    EXPECT_FALSE(tool.stripMetadata());
    click(child("replace"));
    EXPECT_TRUE(tool.replaceOriginals());
    click(child("videoQuality.Small"));
    EXPECT_EQ(tool.videoQuality(), MediaConverter::VideoQuality::small);
    // The choice is stored as its display name, so renaming the option would also change what
    // earlier settings mean.
    EXPECT_EQ(ports.defaults->value("comp.vq"), UserDefaults::Value(QString("Small")));
    EXPECT_TRUE(screenshot("compress-options"));
}

// What an edited settings file holds reaches the tool and the page only inside the controls' ranges.
TEST(CompressViewStoredValues, AreReadIntoTheRangesOfTheirControls) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const qint64 smallest = std::numeric_limits<qint64>::min();
    // Finite numbers beyond the range go to its nearer end, such as 1e300 to 8192, and integers
    // count as numbers too. NaN, infinities and values of another type give the default, 0.7 or
    // 2048, even bytes that spell "4096". A fraction is kept in the tool but cut off in the label:
    // 3000.7 shows "3000 px".
    const struct {
        const char* key;
        UserDefaults::Value stored;
        double used;
        const char* shown;
    } cases[] = {
        {"comp.quality", 1e300, 1, "100%"},         {"comp.quality", -2147483648.0, 0, "0%"},
        {"comp.quality", smallest, 0, "0%"},        {"comp.quality", nan, 0.7, "70%"},
        {"comp.quality", -inf, 0.7, "70%"},         {"comp.quality", QString("best"), 0.7, "70%"},
        {"comp.quality", 0.55, 0.55, "55%"},        {"comp.maxDim", -1e9, 512, "512 px"},
        {"comp.maxDim", 1e300, 8192, "8192 px"},    {"comp.maxDim", smallest, 512, "512 px"},
        {"comp.maxDim", inf, 2048, "2048 px"},      {"comp.maxDim", QByteArray("4096"), 2048, "2048 px"},
        {"comp.maxDim", 3000.7, 3000.7, "3000 px"},
    };
    TempLogFolder logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << ", row " << &c - cases);
        // Each row has its own ports, so no stored value carries over to the next. The values are
        // stored before the app is built, so that the tool finds them as it starts; resizing is on
        // because the dimension row is hidden without it.
        TestPorts ports;
        ports.defaults->setBool("comp.resize", true);
        ports.defaults->setValue(c.key, c.stored);
        AppState app(ports.ports());
        CompressView page(app.compress(), app);
        showAsInPanel(page);
        const bool quality = QString(c.key) == "comp.quality";
        EXPECT_EQ(quality ? app.compress().quality() : app.compress().maxDimension(), c.used);
        auto* shown = page.findChild<TextLabel*>(quality ? "qualityValue" : "maxDimensionValue");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), c.shown);
    }
}

// Counts, for each widget it watches, how often it was resized (laid out again) and painted.
class RowCounter : public QObject {
public:
    QHash<QObject*, int> resizes;
    int paints = 0;

    // Starts the widget's count at 0, so watching it a second time would wipe what was counted;
    // callers ask watches() first where that can happen.
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        resizes.insert(widget, 0);
    }
    bool watches(QWidget* widget) const { return resizes.contains(widget); }
    // With nothing watched this is 0, which would satisfy an upper limit without proving anything.
    // The test below therefore also checks how many rows were watched.
    int most() const { return resizes.isEmpty() ? 0 : *std::max_element(resizes.begin(), resizes.end()); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            ++resizes[watched];
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget: the rows are laid out and painted as they
        // would be without the counter.
        return false;
    }
};

// A batch of hundreds of files in the panel: each result that comes in adds its row, and neither the
// rows of the queue nor the results before it are laid out again (the GUI thread, which hands the
// workers their next files, spent its time doing so). Every result still has its row, in order, and
// the panel scrolls down to the last one.
TEST(CompressPageInThePanel, AResultComingInLaysOutNoRowShownBefore) {
    TempLogFolder logs;
    QTemporaryDir dir;
    TestPorts ports;
    ports.mediaEngine.setOutputBytes(QByteArray(600, 'y'));
    AppState app(ports.ports());
    constexpr int kFiles = 300;
    QList<QUrl> files;
    for (int i = 0; i < kFiles; ++i) {
        QFile out(dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(1000, 'x'));
        files.append(QUrl::fromLocalFile(out.fileName()));
    }
    app.compress().add(files);
    app.setRoute(Route::tool(ToolID::compress));
    PanelController controller(app);
    controller.start();
    controller.present();
    auto* root = controller.panel()->findChild<RootView*>();
    ASSERT_NE(root, nullptr);
    // The last queue row marks the queue as complete. Counting must not begin before that, or the
    // first layout of the rows would be taken for a repeated one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->findChild<QWidget*>("picked.299") != nullptr; }, 20000));
    QCoreApplication::processEvents();

    RowCounter queueRows;
    for (int i = 0; i < kFiles; ++i)
        queueRows.watch(root->findChild<QWidget*>(QStringLiteral("picked.%1").arg(i)));
    RowCounter resultRows;
    // resultRows is the context of both the connection and the timer, so neither lambda runs once
    // the counter is gone.
    QObject::connect(&app.compress(), &QuinbleTool::changed, &resultRows, [&] {
        // Each row is watched from the turn it appears in.
        QTimer::singleShot(0, &resultRows, [&] {
            // The anchored pattern takes the rows alone, not other widgets whose names merely
            // begin like theirs.
            for (QWidget* row : root->findChildren<QWidget*>(QRegularExpression("^result\\.\\d+$")))
                if (!resultRows.watches(row))
                    resultRows.watch(row);
        });
    });
    app.compress().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.compress().isWorking(); }, 60000));
    // A layout request goes up the page one widget a turn: enough turns for the panel to catch up.
    const auto settle = [] {
        for (int turn = 0; turn < 30; ++turn)
            QCoreApplication::processEvents();
    };
    settle();

    EXPECT_EQ(queueRows.most(), 0) << "the queue's rows were laid out again while results came in";
    // The queue is what the panel shows at its top: it stays as it was drawn.
    EXPECT_EQ(queueRows.paints, 0) << "the queue's rows were painted again while results came in";
    // More than 150 rows must have been caught while the run went on, so that the limit below is
    // tested on real rows.
    EXPECT_GT(resultRows.resizes.size(), kFiles / 2);
    // One resize is allowed, for the row's own first layout; a second means that a later result
    // moved it.
    EXPECT_LE(resultRows.most(), 1) << "result rows were laid out again as later results came in";

    QWidget* last = nullptr;
    for (int i = 0; i < kFiles; ++i) {
        QWidget* row = root->findChild<QWidget*>(QStringLiteral("result.%1").arg(i));
        ASSERT_NE(row, nullptr) << i;
        // Each source still holds its name in the folder, so photo000.jpg gives photo000-1.jpg.
        EXPECT_TRUE(labelTexts(row).contains(QStringLiteral("photo%1-1.jpg").arg(i, 3, 10, QLatin1Char('0'))))
            << i;
        if (last) {
            EXPECT_GT(row->mapTo(root, QPoint()).y(), last->mapTo(root, QPoint()).y()) << i;
        }
        last = row;
    }
    // A scroll area puts its content inside a viewport, so the area is two parents above the root
    // view.
    auto* scroller = qobject_cast<QScrollArea*>(root->parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr);
    scroller->ensureWidgetVisible(last, 0, 0);
    settle();
    const QRect shown(last->mapTo(controller.panel(), QPoint()), last->size());
    EXPECT_TRUE(controller.panel()->rect().contains(shown)) << "the last result is in view";
    // The page must reach down to the lower edge of the last row, or its end could not be scrolled
    // to.
    EXPECT_GE(root->page()->height(), last->mapTo(root->page(), QPoint(0, last->height())).y());

    // What the panel shows on screen, painted bit by bit as the page grew and its queue went, is the
    // page drawn afresh.
    for (const int scrolled : {scroller->verticalScrollBar()->value(), 0}) {
        scroller->verticalScrollBar()->setValue(scrolled);
        settle();
        QWidget& panel = *controller.panel();
        // grabWindow takes the pixels already on the screen, while grab() has the widgets paint
        // again. A stale area left by a partial repaint shows as a difference between the two; the
        // common format keeps alpha out of the comparison.
        const QImage onScreen = panel.screen()->grabWindow(panel.winId()).toImage();
        EXPECT_TRUE(onScreen.convertToFormat(QImage::Format_RGB32) ==
                    panel.grab().toImage().convertToFormat(QImage::Format_RGB32))
            << "the panel on screen is not the page drawn afresh, scrolled to " << scrolled;
    }
}

} // namespace
