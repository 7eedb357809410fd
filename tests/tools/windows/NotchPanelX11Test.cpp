#include "app/AppState.h"
#include "support/ClientWindow.h"
#include "support/CompositingManager.h"
#include "support/DockWindow.h"
#include "support/Eventually.h"
#include "support/Pager.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/WindowProbe.h"
#include "support/XTestClient.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureOverlayView.h"
#include "tools/capture/MeasureTool.h"
#include "tools/input-audio/MicMuteTool.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"
#include "tools/sessions/MeetingButton.h"
#include "tools/sessions/MeetingsTool.h"
#include "tools/windows/NotchController.h"
#include "tools/windows/NotchPanelView.h"
#include "tools/windows/NotchQuickActions.h"
#include "tools/windows/NotchShelfWidget.h"
#include "tools/windows/NotchSymbolButton.h"
#include "tools/windows/NotchTool.h"

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Another window along the top of the screen, under the panel, counting the presses it receives.
class Beneath : public QWidget {
public:
    Beneath()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setGeometry(0, 0, 1440, 200);
        show();
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Another program's drop target, as a file manager's folder view: takes what it is offered.
class DropTarget : public QWidget {
public:
    DropTarget() {
        setAcceptDrops(true);
        setGeometry(300, 400, 400, 300);
        show();
    }
    Qt::DropActions offered;
    QList<QUrl> received;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        offered = event->possibleActions();
        received = event->mimeData()->urls();
        event->acceptProposedAction();
    }
};

// Another program's drag source, as a file manager's folder view: offers a move by default (and a
// copy), and deletes the original when the target takes the move.
class DragSource : public QWidget {
public:
    explicit DragSource(const QString& path)
        : m_path(path) {
        setGeometry(300, 400, 200, 200);
        show();
    }
    std::optional<Qt::DropAction> result;

protected:
    void mousePressEvent(QMouseEvent*) override { m_pressed = true; }
    void mouseMoveEvent(QMouseEvent*) override {
        if (!m_pressed || m_dragging)
            return;
        m_dragging = true;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_path)});
        drag->setMimeData(data);
        result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        if (result == Qt::MoveAction)
            QFile::remove(m_path);
    }

private:
    QString m_path;
    bool m_pressed = false;
    bool m_dragging = false;
};

// The panel on the app model over fakes, under Xvfb with openbox (no compositor), the pointer moved
// and clicked through XTEST as a user's mouse would.
class NotchPanelX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ports.audioDevices.defaultInput = ports.audioDevices.add(true, "Microphone");
        ports.defaults->setBool("meet.alert", false);
        app = std::make_unique<AppState>(ports.ports());
        ASSERT_TRUE(xtest.isConnected());
        pointAt(720, 500);
    }
    void TearDown() override { notch().setEnabled(false); }

    NotchTool& notch() { return app->notch(); }
    NotchController& controller() { return notch().controller(); }
    NotchPanelView* window() { return controller().window(); }
    void pointAt(int x, int y) { xtest.movePointer(x, y); }
    void clickAt(int x, int y) {
        pointAt(x, y);
        xtest.pressButton(1);
        xtest.releaseButton(1);
    }
    bool expandsTo(bool expanded) {
        return eventually([&] { return controller().state().expanded() == expanded; });
    }
    // Gives the poll a few ticks to (not) change anything.
    bool staysAt(bool expanded) {
        QTest::qWait(4 * NotchController::kPollIntervalMs);
        return controller().state().expanded() == expanded;
    }
    bool takesClicks() {
        return window() && !(window()->windowHandle()->flags() & Qt::WindowTransparentForInput);
    }
    QList<NotchPanelView*> shownPanels() const {
        QList<NotchPanelView*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<NotchPanelView*>(widget); panel && panel->isVisible())
                shown.append(panel);
        }
        return shown;
    }
    QPoint micCentre() {
        auto* actions =
            qobject_cast<NotchQuickActions*>(window()->cell(NotchPanelView::Module::quickActions));
        return actions->micButton()->mapToGlobal(actions->micButton()->rect().center());
    }
    // Unfolds the panel and waits until it has grown to its full width.
    void unfold() {
        pointAt(720, 3);
        ASSERT_TRUE(expandsTo(true));
        const double full = NotchPanelView::expandedWidth(window()->modules());
        ASSERT_TRUE(eventually([&] { return window()->panelRect().width() == full; }));
        QCoreApplication::processEvents();
    }

    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
    XTestClient xtest;
    WindowProbe probe;
};

} // namespace

TEST_F(NotchPanelX11Test, ShowingTwiceBuildsOneWindowAtTheTopCentreAndHideDropsIt) {
    notch().setEnabled(true);
    controller().show();
    notch().setEnabled(true);
    ASSERT_EQ(shownPanels().size(), 1);
    NotchPanelView* first = window();
    const auto id = static_cast<xcb_window_t>(first->winId());
    EXPECT_TRUE(eventually([&] { return probe.rootRect(id) == QRect(145, 0, 1150, 122); }));
    EXPECT_TRUE(controller().isPolling());
    EXPECT_FALSE(takesClicks());
    EXPECT_TRUE(notch().isActive());
    EXPECT_EQ(notch().status(), "Active at the top of the screen");

    notch().setEnabled(false);
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(controller().isPolling());
    EXPECT_TRUE(shownPanels().isEmpty());
    notch().setEnabled(true);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(shownPanels().size(), 1);
    EXPECT_TRUE(window()->shelf().isEmpty());
}

TEST_F(NotchPanelX11Test, PointerInTheZoneUnfoldsNearItStaysAndAwayFolds) {
    notch().setEnabled(true);
    ASSERT_TRUE(staysAt(false));
    pointAt(720, 40); // below the 30-point zone
    EXPECT_TRUE(staysAt(false));
    pointAt(720, 0);
    EXPECT_TRUE(expandsTo(true));
    EXPECT_TRUE(takesClicks());
    // Near the drawn panel it stays unfolded; beside it, still in its window, it folds.
    const QSizeF panel = NotchPanelView::expandedSize(window()->modules(), controller().state().metrics());
    const int left = 720 - int(panel.width() / 2);
    const int bottom = int(panel.height());
    pointAt(left - 5, bottom - 10); // 5 points left of the panel
    EXPECT_TRUE(staysAt(true));
    pointAt(720, bottom + 5); // 5 points below it
    EXPECT_TRUE(staysAt(true));
    pointAt(720, bottom + 6);
    EXPECT_TRUE(expandsTo(false));
    EXPECT_FALSE(takesClicks());
    for (const QPoint beside : {QPoint(1250, 100), QPoint(left - 7, 10), QPoint(720, 120)}) {
        pointAt(720, 0);
        ASSERT_TRUE(expandsTo(true));
        pointAt(beside.x(), beside.y()); // in the window, away from the panel
        EXPECT_TRUE(expandsTo(false)) << beside.x() << "," << beside.y();
    }
}

TEST_F(NotchPanelX11Test, FoldedClicksGoThroughAndUnfoldedTheMicButtonMutes) {
    Beneath beneath;
    notch().setEnabled(true);
    ASSERT_TRUE(staysAt(false));
    // On the drawn tab itself, before the poll sees the pointer there.
    clickAt(720, 10);
    EXPECT_TRUE(eventually([&] { return beneath.presses == 1; }));
    ASSERT_TRUE(expandsTo(true));

    unfold();
    const QPoint mic = micCentre();
    clickAt(mic.x(), mic.y());
    EXPECT_TRUE(eventually([&] { return app->micMute().isMuted(); }));
    EXPECT_EQ(beneath.presses, 1);
}

TEST_F(NotchPanelX11Test, AWindowShownAgainWhileStillUnfoldedTakesClicksUntilThePointerLeaves) {
    notch().setEnabled(true);
    unfold();
    const QPoint mic = micCentre();
    pointAt(mic.x(), mic.y());
    notch().setEnabled(false);
    EXPECT_TRUE(controller().state().expanded());

    // The pointer still over the panel: its buttons work at once.
    notch().setEnabled(true);
    EXPECT_TRUE(controller().state().expanded());
    EXPECT_TRUE(takesClicks());
    QTest::qWait(400);
    clickAt(mic.x(), mic.y());
    EXPECT_TRUE(eventually([&] { return app->micMute().isMuted(); }));

    // The pointer away: the first poll folds it and clicks go through again.
    notch().setEnabled(false);
    pointAt(720, 500);
    notch().setEnabled(true);
    EXPECT_FALSE(controller().state().expanded());
    EXPECT_FALSE(takesClicks());
}

// A desktop's top bar holds its own clock and menus at the centre: the panel moves below the bar
// (when it comes, too) and the bar's centre stays the desktop's.
TEST_F(NotchPanelX11Test, ATopBarKeepsItsCentreAndThePanelHangsBelowIt) {
    notch().setEnabled(true);
    const auto id = static_cast<xcb_window_t>(window()->winId());
    EXPECT_EQ(probe.rootRect(id), QRect(145, 0, 1150, 122));
    pointAt(720, 40);
    EXPECT_TRUE(staysAt(false));
    EXPECT_EQ(controller().state().metrics().menuBarHeight, 0);

    DockWindow bar(QGuiApplication::primaryScreen()->geometry(), 32);
    ASSERT_TRUE(bar.waitForWorkArea());
    EXPECT_TRUE(eventually([&] { return probe.rootRect(id) == QRect(145, 32, 1150, 122); }))
        << "at " << probe.rootRect(id).y();
    EXPECT_EQ(controller().state().metrics().menuBarHeight, 32);
    EXPECT_TRUE(expandsTo(true)) << "the zone hangs from the bar's lower edge, 36 points deep";
    pointAt(720, 300);
    ASSERT_TRUE(expandsTo(false));
    pointAt(720, 10);
    EXPECT_TRUE(staysAt(false)) << "the bar's centre is not the panel's";
}

TEST_F(NotchPanelX11Test, AShelvedFileIsDraggedOutAsACopyAndStaysOnTheShelf) {
    DropTarget target;
    ASSERT_TRUE(eventually([&] { return target.isVisible(); }));
    QTest::qWait(300);
    notch().setMaxItems(4);
    notch().setEnabled(true);
    const QUrl file = QUrl::fromLocalFile(QCoreApplication::applicationFilePath());
    window()->addToShelf(file);
    unfold();
    auto* shelf = qobject_cast<NotchShelfWidget*>(window()->cell(NotchPanelView::Module::shelf));
    ASSERT_EQ(shelf->items().size(), 1);
    QWidget* item = shelf->items().first();
    const QPoint start = item->mapToGlobal(item->rect().center());
    pointAt(start.x(), start.y());
    QTest::qWait(200);
    xtest.pressButton(1);
    // The drag runs its own event loop from the first motion on; the rest of the gesture comes from there.
    int step = 0;
    QTimer gesture;
    QObject::connect(&gesture, &QTimer::timeout, [&] {
        ++step;
        if (step <= 10)
            pointAt(start.x() + (500 - start.x()) * step / 10, start.y() + (550 - start.y()) * step / 10);
        else if (step == 12)
            xtest.releaseButton(1);
    });
    gesture.start(50);
    pointAt(start.x() + 10, start.y() + 10);
    EXPECT_TRUE(eventually([&] { return !target.received.isEmpty(); }, std::chrono::seconds(10)));
    gesture.stop();
    if (step < 12)
        xtest.releaseButton(1);
    EXPECT_EQ(target.received, QList<QUrl>{file});
    EXPECT_EQ(target.offered, Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(window()->shelf(), QList<QUrl>{file});
}

TEST_F(NotchPanelX11Test, AFileDroppedWithAMoveOfferedIsTakenAsACopyAndStaysWhereItWas) {
    notch().setMaxItems(4);
    notch().setEnabled(true);
    unfold();
    auto* shelf = qobject_cast<NotchShelfWidget*>(window()->cell(NotchPanelView::Module::shelf));
    const QPoint target = shelf->mapToGlobal(shelf->rect().center());
    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    DragSource source(path);
    ASSERT_TRUE(eventually([&] { return source.isVisible(); }));
    const QPoint start = source.mapToGlobal(source.rect().center());
    pointAt(start.x(), start.y());
    ASSERT_TRUE(expandsTo(false));
    xtest.pressButton(1);
    // The drag runs its own event loop from the first motion on: up to the zone, which unfolds the
    // panel, then onto the shelf, and the button goes up there.
    int step = 0;
    QTimer gesture;
    QObject::connect(&gesture, &QTimer::timeout, [&] {
        if (step < 10) {
            ++step;
            pointAt(start.x() + (720 - start.x()) * step / 10, start.y() + (3 - start.y()) * step / 10);
        } else if (step < 20 && controller().state().expanded()) {
            ++step;
            pointAt(720 + (target.x() - 720) * (step - 10) / 10, 3 + (target.y() - 3) * (step - 10) / 10);
        } else if (step == 20 || step == 21) {
            ++step;
        } else if (step == 22) {
            ++step;
            xtest.releaseButton(1);
        }
    });
    gesture.start(50);
    pointAt(start.x() + 10, start.y() - 10);
    EXPECT_TRUE(eventually([&] { return source.result.has_value(); }, std::chrono::seconds(20)));
    gesture.stop();
    if (step < 23)
        xtest.releaseButton(1);
    EXPECT_EQ(source.result, Qt::CopyAction);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(eventually([&] { return window()->shelf() == QList<QUrl>{QUrl::fromLocalFile(path)}; }));
}

TEST_F(NotchPanelX11Test, ACompositorThatStopsLeavesOnlyThePanelOverTheWindowsBelow) {
    Beneath beneath;
    beneath.setAutoFillBackground(true);
    QPalette palette = beneath.palette();
    palette.setColor(QPalette::Window, Qt::green);
    beneath.setPalette(palette);
    CompositingManager compositor;
    ASSERT_TRUE(compositor.start());
    notch().setEnabled(true);
    ASSERT_TRUE(staysAt(false));
    EXPECT_TRUE(window()->mask().isEmpty()) << "blended by the compositor";

    // In the window, beside the folded tab: what lies below must show.
    const QPoint beside(145 + 20, 100);
    const auto colourAt = [](const QPoint& p) {
        return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    compositor.stop();
    EXPECT_TRUE(eventually([&] { return colourAt(beside) == QColor(Qt::green); }))
        << colourAt(beside).name().toStdString();
    EXPECT_EQ(colourAt(QPoint(720, 5)), QColor(Qt::black)) << "the tab itself";

    compositor.start();
    EXPECT_TRUE(eventually([&] { return window()->mask().isEmpty(); }));
}

TEST_F(NotchPanelX11Test, AControllerGoneRightAfterHideTakesItsFoldingWindowAlong) {
    auto controller = std::make_unique<NotchController>(notch());
    controller->show();
    QPointer<NotchPanelView> view = controller->window();
    ASSERT_NE(view, nullptr);
    controller->state().setExpanded(true); // the view starts to unfold
    controller->hide();
    controller.reset();
    EXPECT_TRUE(view.isNull());
    // Past the animation's end: nothing may read the gone controller's state.
    QTest::qWait(400);
}

// However few logical pixels the screen has (720 at double scale on this display's 1440), the window
// and the unfolded panel with every widget it shows stay on it.
TEST_F(NotchPanelX11Test, TheWindowAndTheUnfoldedPanelStayOnTheScreen) {
    notch().setMaxItems(4);
    notch().setEnabled(true);
    unfold();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect onRoot = probe.rootRect(static_cast<xcb_window_t>(window()->winId()));
    EXPECT_TRUE(QRect(0, 0, 1440, 900).contains(onRoot))
        << onRoot.x() << "," << onRoot.y() << " " << onRoot.width() << "×" << onRoot.height();
    const QRectF panel = window()->panelRect().translated(window()->geometry().topLeft());
    EXPECT_TRUE(QRectF(screen).contains(panel)) << panel.x() << " " << panel.width();
    ASSERT_FALSE(window()->modules().isEmpty());
    for (NotchPanelView::Module module : window()->modules()) {
        QWidget* cell = window()->cell(module);
        const QRect shown(cell->mapToGlobal(QPoint()), cell->size());
        EXPECT_TRUE(screen.contains(shown)) << int(module) << " at " << shown.x();
    }
}

// A meeting alert comes up over the unfolded panel: the panel folds under it (the alert is seen whole,
// the pointer resting in the zone unfolds nothing), also after another window took the focus, and
// comes back on top of the windows once the alert is dismissed.
TEST_F(NotchPanelX11Test, AMeetingAlertCoversThePanelUntilItIsDismissed) {
    notch().setEnabled(true);
    unfold();
    const QDateTime start = ports.clock.now().addSecs(60);
    app->meetings().fire(MeetingEvent{"standup",
                                      "Standup",
                                      start,
                                      start.addSecs(1800),
                                      "https://zoom.us/j/1",
                                      2,
                                      QColor(10, 132, 255),
                                      {},
                                      "standup"});
    MeetingAlertView* alert = app->meetings().alertController().window();
    ASSERT_NE(alert, nullptr);
    const auto alertId = static_cast<xcb_window_t>(alert->winId());
    const auto panelId = static_cast<xcb_window_t>(window()->winId());
    Pager pager;
    ASSERT_TRUE(eventually([&] { return pager.isViewable(alertId); }));
    EXPECT_TRUE(expandsTo(false));
    EXPECT_TRUE(eventually([&] { return pager.isAbove(alertId, panelId); }));
    EXPECT_TRUE(staysAt(false)) << "the pointer is in the zone";
    EXPECT_TRUE(pager.isAbove(alertId, panelId));

    ClientWindow later;
    ASSERT_TRUE(later.waitUntilManaged());
    ASSERT_TRUE(later.activate());
    EXPECT_TRUE(staysAt(false));
    EXPECT_TRUE(pager.isAbove(alertId, panelId));
    EXPECT_TRUE(pager.isAbove(alertId, later.id()));

    QTest::mouseClick(alert->dismissButton(), Qt::LeftButton, {}, alert->dismissButton()->rect().center());
    EXPECT_TRUE(eventually([&] { return !app->meetings().alertController().window(); }));
    EXPECT_TRUE(expandsTo(true));
    EXPECT_TRUE(eventually([&] { return pager.isAbove(panelId, later.id()); }));
}

// A ruler over the frozen screen, come up with the pointer in the panel: the panel folds beneath it and
// stays folded while the pointer rests in the zone, and unfolds once Escape has ended the ruler.
TEST_F(NotchPanelX11Test, AFrozenScreenOverlayKeepsThePanelFoldedBeneathIt) {
    notch().setEnabled(true);
    unfold();
    bool measured = false;
    app->measure().overlay().show([&](double, double) { measured = true; });
    ASSERT_TRUE(eventually([&] {
        const QList<MeasureOverlayView*> shown = app->measure().overlay().windows();
        return shown.size() == 1 && shown.first()->isVisible();
    }));
    EXPECT_TRUE(expandsTo(false));
    EXPECT_TRUE(staysAt(false)) << "the pointer is in the zone";
    const QList<xcb_window_t> stack = probe.stacking();
    const auto overlay = static_cast<xcb_window_t>(app->measure().overlay().windows().first()->winId());
    EXPECT_GT(stack.indexOf(overlay), stack.indexOf(static_cast<xcb_window_t>(window()->winId())));

    xtest.tap({}, 9); // Escape
    EXPECT_TRUE(eventually([&] { return app->measure().overlay().windows().isEmpty(); }));
    EXPECT_TRUE(expandsTo(true));
    EXPECT_FALSE(measured);
}
