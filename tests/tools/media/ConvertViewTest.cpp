/*
 * Drives the convert page the way a user would and checks the widgets it shows against the state
 * of the convert tool held by the app. Tests either click widgets and read the tool, or start jobs
 * on the tool and read the rows. Conversions run through the test ports, whose media engine can be
 * told to fail for a file name or to hold a job. Since jobs finish asynchronously, tests wait on
 * the job list before they look at rows.
 */
#include "tools/media/ConvertView.h"

#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/media/ConvertTool.h"
#include "ui/Chip.h"
#include "ui/Hairline.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;

class ConvertViewTest : public ::testing::Test {
protected:
    // Built on first use, so a test can set up the ports and start jobs before the page exists.
    // Later calls return the same page.
    ConvertView& page() {
        if (!m_page) {
            m_page = std::make_unique<ConvertView>(app.convert(), app, QColor(10, 132, 255));
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    template <typename T = QWidget> T* child(const QString& name) { return settledChild<T>(page(), name); }
    // The chips shown, the selected one in brackets.
    QString chips() {
        // A chip removed with deleteLater() remains a child until its DeferredDelete event is
        // delivered. Without both calls, findChildren() could still list the previous category's
        // chips.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList labels;
        for (Chip* chip : page().findChildren<Chip*>())
            labels.append(chip->isSelected() ? "[" + chip->text() + "]" : chip->text());
        return labels.join(' ');
    }
    // The content is only the text "data", so results depend on the test engine and the file's
    // name, not on real media.
    QUrl file(const QString& name) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("data");
        return QUrl::fromLocalFile(out.fileName());
    }
    bool screenshot(const QString& name) {
        return savePanelScreenshot(app, Route::tool(ToolID::convert), name);
    }

    QTemporaryDir dir;
    TempLogFolder logs;
    TestPorts ports;
    // Declared after ports, which it is built from.
    AppState app{ports.ports()};

private:
    // Declared last so that it is destroyed first, while the app and tool it refers to still
    // exist.
    std::unique_ptr<ConvertView> m_page;
};

TEST_F(ConvertViewTest, TheCategoryBarSwitchesTheChipsAndKeepsEachFormat) {
    EXPECT_EQ(chips(), "[MP4] MOV M4V");
    click(child("format.m4v"));
    EXPECT_EQ(app.convert().videoFormat(), "m4v");
    EXPECT_EQ(chips(), "MP4 MOV [M4V]");
    click(child("category.Audio"));
    EXPECT_EQ(app.convert().category(), ConvertTool::Category::audio);
    EXPECT_EQ(chips(), "[M4A] WAV AIFF CAF");
    click(child("category.Image"));
    EXPECT_EQ(chips(), "[PNG] JPEG HEIC TIFF");
    click(child("format.jpeg"));
    EXPECT_EQ(app.convert().imageFormat(), "jpeg");
    click(child("category.Video"));
    EXPECT_EQ(chips(), "MP4 MOV [M4V]");
    // isVisibleTo() asks about the queue relative to the page, whatever the state of the windows
    // above it.
    EXPECT_FALSE(child("queue")->isVisibleTo(&page()));
    EXPECT_TRUE(screenshot("convert-empty"));

    click(child("choose"));
    EXPECT_EQ(ports.filePicker.calls, 1);
    EXPECT_EQ(ports.filePicker.lastMimeTypes, QStringList{"video/*"});
}

TEST_F(ConvertViewTest, TheQueueShowsEveryJobStateNewestFirst) {
    ports.mediaEngine.failFor("broken.png",
                              MediaConverter::Failure::of(MediaConverter::ConvertError::unreadable));
    app.convert().setCategory(ConvertTool::Category::image);
    app.convert().setImageFormat("jpeg");
    app.convert().convertAll({file("IMG_0042.png"), file("broken.png")});
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            // Index 0 is the newest job, here broken.png, the second file handed over.
            return app.convert().jobs().size() == 2 && app.convert().jobs()[0].status != JobStatus::running;
        },
        20000));
    // Held only after the first two jobs, so the video alone stays running and its spinner can be
    // checked.
    ports.mediaEngine.hold();
    app.convert().setCategory(ConvertTool::Category::video);
    app.convert().convertAll({file("a-very-long-screen-recording-name-from-yesterday-afternoon.mov")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return app.convert().jobs().size() == 3; }, 20000));

    QWidget* queue = child("queue");
    ASSERT_TRUE(queue->isVisibleTo(&page()));
    // Three rows have two lines between them.
    EXPECT_EQ(queue->findChildren<Hairline*>().size(), 2);
    EXPECT_NE(child("job.0")->findChild<QWidget*>("spinner"), nullptr);
    EXPECT_EQ(child("job.0")->findChild<TextLabel*>("detail")->text(), "Converting…");
    EXPECT_EQ(child("job.1")->findChild<SymbolImage*>()->symbol(), "xmark.circle.fill");
    EXPECT_EQ(child("job.1")->findChild<TextLabel*>("detail")->text(), "Couldn’t convert");
    EXPECT_EQ(child("job.2")->findChild<SymbolImage*>()->symbol(), "checkmark.circle.fill");
    // The jpeg format gives the suffix .jpg. Only the start is compared, as more text follows the
    // separator.
    EXPECT_TRUE(child("job.2")->findChild<TextLabel*>("detail")->text().startsWith("→ IMG_0042.jpg · "));
    EXPECT_TRUE(screenshot("convert-jobs"));
    // The held job can't reach done until this call, so it must come before the wait.
    ports.mediaEngine.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return app.convert().jobs()[0].status == JobStatus::done; }, 20000));
}

// What the output could not have kept is shown after the fixed text, on as many lines as it takes.
TEST_F(ConvertViewTest, AFailureWithAReasonShowsItWhole) {
    ports.mediaEngine.failFor("holiday.mkv",
                              MediaConverter::Failure::cannotKeep(MediaConverter::ConvertError::exportFailed,
                                                                  "MOV can’t mark track 3 as “comment”"));
    app.convert().setVideoFormat("mov");
    app.convert().convertAll({file("holiday.mkv")});
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            // The empty check comes first because indexing an empty list is invalid.
            return !app.convert().jobs().isEmpty() && app.convert().jobs()[0].status != JobStatus::running;
        },
        20000));
    auto* detail = child("job.0")->findChild<TextLabel*>("detail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), "Couldn’t convert: MOV can’t mark track 3 as “comment”");
    EXPECT_TRUE(detail->wordWrap());
    // The label must be at least as tall as its wrapped text needs at this width, or lines would
    // be cut off.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
    EXPECT_TRUE(screenshot("convert-reason"));
}

} // namespace
