/*
 * Exercises the notch panel and its widgets on a real AppState over fake ports: clicks, drags and
 * fake readings go in, and symbols, texts, recorded commands and opened links come out. SetUp()
 * prepares the ports and defaults before the AppState is built, waits for its first meeting reads
 * and then creates the view with all four widgets. The view shares NotchState with the tests,
 * which fold and unfold it through setExpanded(). Meeting reads and shelf additions arrive later
 * than the call that causes them, so tests wait for the reads or process events before checking.
 */
#include "tools/windows/NotchPanelView.h"
#include "app/AppState.h"
#include "support/MeetingReads.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/input-audio/MicMuteTool.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"
#include "tools/sessions/MeetingsTool.h"
#include "tools/windows/EqualizerBars.h"
#include "tools/windows/NotchMeetingWidget.h"
#include "tools/windows/NotchNowPlayingWidget.h"
#include "tools/windows/NotchQuickActions.h"
#include "tools/windows/NotchShelfWidget.h"
#include "tools/windows/NotchState.h"
#include "tools/windows/NotchSymbolButton.h"
#include "tools/windows/NotchTool.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Module = NotchPanelView::Module;

// Joins the fields with the unit separator character, so that commas, spaces and markup in a title
// stay part of their field. The order matters: the state comes first, then the two texts the
// widget shows.
QString reading(const QStringList& fields) {
    return fields.join(QChar(0x1F));
}

// The panel view on the app model over fakes, every widget switched on.
class NotchPanelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the index returned by add(), through which the quick actions test finds the device
        // again and reads its muted flag.
        ports.audioDevices.defaultInput = ports.audioDevices.add(true, "Microphone");
        // Meetings change only when the panel refreshes them: no alert monitor, no link opened by itself.
        ports.defaults->setBool("meet.alert", false);
        ports.defaults->setBool("meet.autoOpen", false);
        app = std::make_unique<AppState>(ports.ports());
        // Lets the reads begun by the AppState finish, so that they cannot mix with the refreshes
        // a test causes and counts.
        waitForMeetingReads(app->meetings());
        // There are four widgets, and a lower limit would leave the last ones without a cell.
        notch().setMaxItems(4);
        view = std::make_unique<NotchPanelView>(notch(), state);
        // The size NotchController::windowFrame() gives on a screen wide enough for the whole
        // window.
        view->resize(1150, 122);
        view->show();
    }

    NotchTool& notch() { return app->notch(); }
    // Gives null if the widget is switched off, cut by the item limit or of another class, so the
    // tests that keep the pointer check it first.
    template <typename T> T* cell(Module module) { return qobject_cast<T*>(view->cell(module)); }
    void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void play(const QStringList& fields) {
        notch().setEnabled(true); // offscreen: no window, only the readings
        ports.nowPlaying.answer(reading(fields));
    }
    // Starts are counted from the fake clock, so "in 4 min" stays true however long the test
    // takes. An event lasts 30 minutes. The title is also the uid, so events with equal titles
    // share one identity.
    CalendarEvent event(const QString& title, int startsInMinutes, std::optional<QString> url) {
        CalendarEvent e;
        e.uid = title;
        e.title = title;
        e.start = ports.clock.now().addSecs(startsInMinutes * 60);
        e.end = e.start.addSecs(1800);
        e.url = std::move(url);
        return e;
    }

    // The view refers to the state and to the AppState's tool, so it is declared last and
    // destroyed first; the AppState in turn goes before its ports.
    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
    NotchState state;
    std::unique_ptr<NotchPanelView> view;
};

// The caller owns the result and must keep it until the last event that carries it has been sent,
// since the drag events only hold a pointer to it.
QMimeData* urls(const QList<QUrl>& list) {
    auto* data = new QMimeData;
    data->setUrls(list);
    return data;
}

} // namespace

TEST_F(NotchPanelViewTest, QuickActionsTakeTheirToolsAtThePressAndFollowChangesMadeElsewhere) {
    auto* actions = cell<NotchQuickActions>(Module::quickActions);
    ASSERT_NE(actions, nullptr);
    NotchSymbolButton* mic = actions->micButton();
    EXPECT_EQ(mic->symbol(), "mic.fill");
    EXPECT_EQ(mic->toolTip(), "Mute mic");
    click(mic);
    EXPECT_TRUE(app->micMute().isMuted());
    // Checks the device itself as well, so that a tool that only remembered the wish would fail.
    EXPECT_TRUE(ports.audioDevices.devices[ports.audioDevices.defaultInput].muted);
    EXPECT_EQ(mic->symbol(), "mic.slash.fill");
    EXPECT_EQ(mic->toolTip(), "Unmute mic");
    EXPECT_EQ(mic->fill(), Theme::red);
    // Changes the tool directly, without the button, which then has to follow the tool's signal.
    app->micMute().setMuted(false); // a shortcut, the page
    EXPECT_EQ(mic->symbol(), "mic.fill");

    click(actions->keepAwakeButton());
    EXPECT_TRUE(app->keepAwake().isActive());
    EXPECT_EQ(actions->keepAwakeButton()->symbol(), "sun.max.fill");
    EXPECT_EQ(actions->keepAwakeButton()->toolTip(), "Stop Keep Awake");
    click(actions->keepAwakeButton());
    EXPECT_FALSE(app->keepAwake().isActive());
    EXPECT_EQ(actions->keepAwakeButton()->toolTip(), "Start Keep Awake");

    EXPECT_EQ(actions->notesButton()->toolTip(), "Start recording");
    // Without screen access the press ends in one request for it and no capture starts, so the
    // button keeps its idle tooltip and fill.
    ports.screenAccess.granted = false;
    click(actions->captureButton());
    EXPECT_EQ(ports.screenAccess.requests, 1);
    EXPECT_EQ(actions->captureButton()->toolTip(), "Capture text");
    EXPECT_EQ(actions->captureButton()->fill(), Theme::withOpacity(Qt::white, 0.06));
}

TEST_F(NotchPanelViewTest, UnfoldingRefreshesTheMeetingsAtMostEveryFifteenSeconds) {
    // Counts the tool's changed signals, one for each completed refresh, and therefore stands for
    // the number of reads.
    QSignalSpy refreshes(&app->meetings(), &QuinbleTool::changed);
    // Folds first, because a refresh is tied to the change from folded to unfolded and setting an
    // already expanded state again would be no change. The clock moves in between, so the argument
    // is the time since the previous unfolding.
    const auto unfold = [&](std::chrono::seconds after) {
        state.setExpanded(false);
        ports.clock.advance(after);
        state.setExpanded(true);
        waitForMeetingReads(app->meetings());
    };
    view.reset(); // a new window refreshes on its first unfolding, not at its first display
    // Set while no view exists, so the old view cannot react to it and the new one is born
    // unfolded.
    state.setExpanded(true);
    view = std::make_unique<NotchPanelView>(notch(), state);
    waitForMeetingReads(app->meetings());
    EXPECT_EQ(refreshes.count(), 0);
    unfold(std::chrono::seconds(1));
    EXPECT_EQ(refreshes.count(), 1);
    // Exactly 15 seconds after the last refresh is still too early; the next call adds one second
    // and the 16 are enough.
    unfold(std::chrono::seconds(15));
    EXPECT_EQ(refreshes.count(), 1);
    unfold(std::chrono::seconds(1));
    EXPECT_EQ(refreshes.count(), 2);
    // With the widget off the time stamp still moves, so switching it on waits out the 15 seconds.
    notch().setShowMeetings(false);
    unfold(std::chrono::seconds(16));
    EXPECT_EQ(refreshes.count(), 2);
    notch().setShowMeetings(true);
    // Five seconds after the stamp left by the hidden widget, so nothing is read yet; the last
    // step makes it 21 and brings the third refresh.
    unfold(std::chrono::seconds(5));
    EXPECT_EQ(refreshes.count(), 2);
    // The widget cut by the item limit still refreshes.
    notch().setMaxItems(1);
    unfold(std::chrono::seconds(16));
    EXPECT_EQ(refreshes.count(), 3);
}

TEST_F(NotchPanelViewTest, MeetingWidgetShowsAccessAndTheNextMeetingWithJoinOnlyForWebLinks) {
    auto* meeting = cell<NotchMeetingWidget>(Module::meetings);
    ASSERT_NE(meeting, nullptr);
    ports.calendar.accessNow = CalendarAccess::denied;
    // An event is present although access is denied, which shows that the access message goes
    // before anything the calendar holds.
    ports.calendar.all = {event("Standup", 4, "https://zoom.us/j/1")};
    app->meetings().refresh();
    waitForMeetingReads(app->meetings());
    EXPECT_EQ(meeting->headline(), "Calendar access needed");
    EXPECT_TRUE(meeting->joinButton()->isHidden());

    ports.calendar.accessNow = CalendarAccess::fullAccess;
    ports.calendar.all.clear();
    app->meetings().refresh();
    waitForMeetingReads(app->meetings());
    EXPECT_EQ(meeting->headline(), "No meetings today");
    EXPECT_EQ(meeting->detail(), QString());

    const struct {
        std::optional<QString> link;
        bool join;
    } links[] = {
        {"https://zoom.us/j/1", true},
        {"http://intranet.example/room", true},
        {"HTTPS://Meet.example.com/a", true},
        {"https:///no-host", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://files.example.com/x", false},
        {"ssh://host", false},
        {std::nullopt, false},
    };
    for (const auto& c : links) {
        // The markup in the title must appear letter for letter, since a calendar entry can be
        // written by someone else.
        ports.calendar.all = {event("<b>Review</b>", 4, c.link)};
        app->meetings().refresh();
        waitForMeetingReads(app->meetings());
        const QString label = c.link.value_or("none");
        EXPECT_EQ(meeting->headline(), "<b>Review</b>") << label.toStdString();
        EXPECT_TRUE(meeting->detail().startsWith("in 4 min · ")) << meeting->detail().toStdString();
        // isHidden() tells whether the button itself was hidden, whatever its parents do;
        // isVisible() would also be false merely because the folded panel does not show the
        // widget.
        EXPECT_EQ(!meeting->joinButton()->isHidden(), c.join) << label.toStdString();
        if (c.join) {
            click(meeting->joinButton());
            // value(0) gives an empty URL when nothing was opened, so a missing link is a failed
            // comparison and not an access past the end.
            EXPECT_EQ(ports.links.opened.value(0), QUrl(*c.link)) << label.toStdString();
            // Emptied after each click, so index 0 belongs to the current case and the list must
            // be empty at the end.
            ports.links.opened.clear();
        }
    }
    for (TextLabel* label : meeting->findChildren<TextLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(ports.links.opened.isEmpty());
}

TEST_F(NotchPanelViewTest, JoinAlsoClosesAShowingMeetingAlert) {
    ports.calendar.all = {event("Standup", 1, "https://meet.google.com/abc")};
    app->meetings().refresh();
    waitForMeetingReads(app->meetings());
    // Raises the alert by hand, because SetUp() switched the alert monitor off.
    app->meetings().fire(*app->meetings().nextMeeting());
    ASSERT_NE(app->meetings().alertController().window(), nullptr);
    click(cell<NotchMeetingWidget>(Module::meetings)->joinButton());
    EXPECT_EQ(ports.links.opened, QList<QUrl>{QUrl("https://meet.google.com/abc")});
    EXPECT_EQ(app->meetings().alertController().window(), nullptr);
}

TEST_F(NotchPanelViewTest, NowPlayingShowsTheTrackAsPlainTextAndSendsTheTransportCommands) {
    auto* widget = cell<NotchNowPlayingWidget>(Module::nowPlaying);
    ASSERT_NE(widget, nullptr);
    // Collects the labels that are visible relative to the widget, which works even while the
    // folded panel hides the widget itself. Each call also checks that no label, shown or not,
    // would interpret markup.
    const auto texts = [&] {
        QStringList shown;
        for (TextLabel* label : widget->findChildren<TextLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            if (label->isVisibleTo(widget))
                shown.append(label->text());
        }
        return shown;
    };
    EXPECT_EQ(texts(), QStringList{"Nothing playing"});
    play({"Playing", "<i>Song</i> & Co", "Ann", "", "245.5", "12"});
    EXPECT_EQ(texts(), (QStringList{"<i>Song</i> & Co", "Ann"}));
    // A tooltip may be drawn as rich text, so the title has to be escaped there, while the plain
    // text labels show it unescaped.
    EXPECT_TRUE(widget->artwork()->toolTip().contains("&lt;i&gt;Song&lt;/i&gt; &amp; Co — Ann"))
        << widget->artwork()->toolTip().toStdString();
    EXPECT_EQ(widget->playPauseButton()->symbol(), "pause.fill");
    EXPECT_EQ(widget->playPauseButton()->toolTip(), "Pause");
    click(widget->previousButton());
    click(widget->playPauseButton());
    click(widget->nextButton());
    // The numbers stand in the order of the clicks: previous sends 5, play and pause sends 2 and
    // next sends 4.
    EXPECT_EQ(ports.nowPlaying.sent, (QList<int>{5, 2, 4}));
    // Asks for a new reading, which the fake's answer() on the next line then supplies.
    notch().nowPlaying().fetch();
    ports.nowPlaying.answer(reading({"Paused", "<i>Song</i> & Co", "Ann", "", "245.5", "12"}));
    EXPECT_EQ(widget->playPauseButton()->symbol(), "play.fill");
    EXPECT_EQ(widget->playPauseButton()->toolTip(), "Play");
}

TEST(NotchNowPlayingProgress, AdvancesOnlyWhilePlayingAndStaysWithinTheTrack) {
    const QDateTime asOf(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
    // While playing, the seconds since the reading are added: (30 + 30) / 120 = 0.5, and 600
    // seconds later the sum passes the end and is held at 1. A paused track stays at 30 / 120 =
    // 0.25. A negative position counts as 0, and so does any progress when the duration is zero or
    // negative, which avoids dividing by it.
    const struct {
        double duration, elapsed;
        bool playing;
        int secondsLater;
        double progress;
    } cases[] = {
        {0, 12, true, 5, 0},     {120, 30, false, 60, 0.25}, {120, 30, true, 30, 0.5},
        {120, 30, true, 600, 1}, {120, -10, false, 0, 0},    {-5, 1, true, 1, 0},
    };
    for (const auto& c : cases) {
        const NowPlayingModel::Track track{"T", "A", "", c.duration, c.elapsed, c.playing, asOf};
        EXPECT_DOUBLE_EQ(NotchNowPlayingWidget::progress(track, asOf.addSecs(c.secondsLater)), c.progress)
            << c.duration << " " << c.elapsed << " " << c.secondsLater;
    }
}

TEST_F(NotchPanelViewTest, FoldedTabShowsTheBarsOnlyWhileSomethingPlaysAndNowPlayingIsOn) {
    EXPECT_TRUE(view->bars()->isHidden());
    play({"Playing", "Song", "Ann", "", "100", "1"});
    EXPECT_FALSE(view->bars()->isHidden());
    EXPECT_TRUE(view->bars()->phase());
    notch().setMaxItems(1);
    // Something is still playing here, so it is the switch alone that hides the bars.
    notch().setShowNowPlaying(false);
    EXPECT_TRUE(view->bars()->isHidden());
    notch().setShowNowPlaying(true);
    state.setExpanded(true);
    // The bars belong to the folded tab and are hidden while the panel is unfolded, even during
    // playback.
    EXPECT_TRUE(view->bars()->isHidden());
    state.setExpanded(false);
    ports.clock.advance(std::chrono::seconds(2));
    // The track is still known but paused, and that is enough to hide the bars.
    ports.nowPlaying.answer(reading({"Paused", "Song", "Ann", "", "100", "1"}));
    EXPECT_TRUE(view->bars()->isHidden());
    // The bars swing between 3 points and their peaks, the later ones starting later.
    EXPECT_EQ(EqualizerBars::barHeight(0, 0), 3);
    EXPECT_EQ(EqualizerBars::barHeight(0, 420), 8);
    EXPECT_EQ(EqualizerBars::barHeight(1, 550), 11);
    EXPECT_EQ(EqualizerBars::barHeight(2, 200), 3);
    EXPECT_EQ(EqualizerBars::barHeight(2, 260 + 840), 3);
}

TEST_F(NotchPanelViewTest, ShelfTakesDroppedLocalFilesOnceEachAndRefusesDragsWithoutThem) {
    auto* shelf = cell<NotchShelfWidget>(Module::shelf);
    ASSERT_NE(shelf, nullptr);
    QTemporaryDir dir;
    // Creates empty files, so that the dropped locations exist on disk.
    for (const char* name : {"a.txt", "b.txt", "a very long file name indeed.pdf"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QUrl a = QUrl::fromLocalFile(dir.filePath("a.txt"));
    const QUrl b = QUrl::fromLocalFile(dir.filePath("b.txt"));
    const QUrl folder = QUrl::fromLocalFile(dir.filePath("folder"));
    const QUrl longName = QUrl::fromLocalFile(dir.filePath("a very long file name indeed.pdf"));

    // Sends only the enter event and tells whether the shelf took it. The data can go before the
    // answer is read, as the accepted flag is kept in the event.
    const auto enter = [&](QMimeData* data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(shelf, &event);
        delete data;
        return event.isAccepted();
    };
    // As a drag does: it enters (making the shelf the drop's target), then drops.
    const auto dropNow = [&](QMimeData* data) {
        QDragEnterEvent entering(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(shelf, &entering);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(shelf, &event);
        delete data;
    };
    const auto drop = [&](QMimeData* data) {
        dropNow(data);
        // Delivers the additions queued by the drop; dropNow() leaves them pending so that a test
        // can look at the moment before.
        QCoreApplication::processEvents();
    };
    auto* text = new QMimeData;
    text->setText("just text");
    EXPECT_FALSE(enter(text));
    // A web address alone is refused, but one local file among other addresses is enough for the
    // drag to be accepted, as the next case shows.
    EXPECT_FALSE(enter(urls({QUrl("https://example.com/a.png")})));
    EXPECT_FALSE(view->dropTargeted());
    EXPECT_TRUE(enter(urls({QUrl("https://example.com"), a})));
    EXPECT_TRUE(view->dropTargeted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(shelf, &leave);
    EXPECT_FALSE(view->dropTargeted());

    // Additions arrive a moment after the drop, in order, each location once.
    dropNow(urls({a}));
    // The drop handler has returned and the shelf is still empty: the addition waits for the event
    // loop, while the drop highlight is already gone.
    EXPECT_TRUE(view->shelf().isEmpty());
    EXPECT_FALSE(view->dropTargeted());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->shelf(), QList<QUrl>{a});
    // Of the five locations a is already there and the web and mail addresses are no local files,
    // so b and the folder are appended after a in the order they were dropped.
    drop(urls({b, a, QUrl("https://example.com/x"), folder, QUrl("mailto:x@example.com")}));
    EXPECT_EQ(view->shelf(), (QList<QUrl>{a, b, folder}));
    drop(urls({longName}));
    ASSERT_EQ(shelf->items().size(), 4);
    auto* name = shelf->items().last()->findChild<TextLabel*>();
    // The label keeps the full name as its text although its width is fixed at 40.
    EXPECT_EQ(name->text(), "a very long file name indeed.pdf");
    EXPECT_EQ(name->width(), 40);

    view->removeFromShelf(b);
    EXPECT_EQ(view->shelf(), (QList<QUrl>{a, folder, longName}));
    // Walks a list of its own and not view->shelf(), which changes with each removal.
    for (const QUrl& location : QList<QUrl>{a, folder, longName})
        view->removeFromShelf(location);
    EXPECT_TRUE(view->shelf().isEmpty());
    EXPECT_TRUE(shelf->items().isEmpty());

    // Revealing takes any location given to it and does not require it to be on the shelf, which
    // is empty by now.
    view->reveal(a);
    EXPECT_EQ(ports.fileReveal.revealed, QList<QUrl>{a});
}

TEST_F(NotchPanelViewTest, ShelfTakesADropAsACopyOrALinkNeverAsAMove) {
    auto* shelf = cell<NotchShelfWidget>(Module::shelf);
    ASSERT_NE(shelf, nullptr);
    // The running test program serves as a local file that surely exists.
    const QUrl file = QUrl::fromLocalFile(QCoreApplication::applicationFilePath());
    // Links the actions a drag source offers to the one the shelf should take. A move must never
    // be reported back, because the source may then delete its original while the shelf keeps only
    // the location.
    struct Case {
        Qt::DropActions offered;
        Qt::KeyboardModifiers modifiers;
        Qt::DropAction taken; // IgnoreAction: refused
    };
    // Shift proposes a move.
    const QList<Case> cases = {
        {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, Qt::CopyAction},
        {Qt::CopyAction | Qt::MoveAction, {}, Qt::CopyAction},
        {Qt::LinkAction | Qt::MoveAction, Qt::ShiftModifier, Qt::LinkAction},
        {Qt::MoveAction, {}, Qt::IgnoreAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.offered));
        // Owned here for the whole case, since the three events below point to the same data.
        const std::unique_ptr<QMimeData> data(urls({file}));
        QDragEnterEvent enter(QPoint(10, 10), c.offered, data.get(), Qt::LeftButton, c.modifiers);
        QCoreApplication::sendEvent(shelf, &enter);
        QDragMoveEvent move(QPoint(12, 10), c.offered, data.get(), Qt::LeftButton, c.modifiers);
        QCoreApplication::sendEvent(shelf, &move);
        QDropEvent drop(QPointF(12, 10), c.offered, data.get(), Qt::LeftButton, c.modifiers);
        QCoreApplication::sendEvent(shelf, &drop);
        QCoreApplication::processEvents();
        const bool taken = c.taken != Qt::IgnoreAction;
        EXPECT_EQ(enter.isAccepted(), taken);
        EXPECT_EQ(drop.isAccepted(), taken);
        // A refused drag has no meaningful action to compare, so only accepted ones are checked.
        if (taken) {
            EXPECT_EQ(move.dropAction(), c.taken);
            EXPECT_EQ(drop.dropAction(), c.taken);
        }
        EXPECT_EQ(view->shelf(), taken ? QList<QUrl>{file} : QList<QUrl>{});
        // Empties the shelf for the next case; after a refused drop there is nothing to remove and
        // the call changes nothing.
        view->removeFromShelf(file);
    }
}

TEST_F(NotchPanelViewTest, ShelfOutlivesItsWidgetButNotTheWindow) {
    // Adds the location directly, without a drop, so it is on the shelf at once and needs no pass
    // of the event loop.
    view->addToShelf(QUrl::fromLocalFile("/tmp/x"));
    notch().setShowShelf(false);
    EXPECT_EQ(view->cell(Module::shelf), nullptr);
    notch().setShowShelf(true);
    // The list belongs to the view, so switching the widget on again builds a new one that shows
    // the item kept meanwhile.
    EXPECT_EQ(cell<NotchShelfWidget>(Module::shelf)->items().size(), 1);
    // A new view begins with an empty list: shelf contents are not passed on through NotchState or
    // the tool.
    view = std::make_unique<NotchPanelView>(notch(), state);
    EXPECT_TRUE(view->shelf().isEmpty());
}
