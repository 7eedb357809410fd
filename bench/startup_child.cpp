// The application as the start-up benchmarks start it: as the entry does (Linux ports, app model,
// panel). Prints "painted <peak resident KiB>" once the dashboard has finished its first paint, then
// ends, or with --idle closes the panel and keeps running, or with --notes-page opens the Smart Notes
// page and prints "page <milliseconds> <peak resident KiB>" once that page has finished its first
// paint, then "history <milliseconds>" once it has painted the number of HISTORY rows given after
// --notes-page.
#include "app/AppState.h"
#include "app/LinuxPorts.h"
#include "baseline/PeakMemory.h"
#include "shell/DashboardView.h"
#include "shell/PanelController.h"
#include "tools/smart-notes/SmartNotesDetailView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Calls back once a widget that `matches` has finished its first paint.
class FirstPaint : public QObject {
public:
    FirstPaint(std::function<bool(QObject*)> matches, std::function<void()> painted)
        : m_matches(std::move(matches))
        , m_painted(std::move(painted)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen && m_matches(watched)) {
            m_seen = true;
            QTimer::singleShot(0, m_painted);
        }
        return false;
    }

private:
    std::function<bool(QObject*)> m_matches;
    std::function<void()> m_painted;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int historyRows = argc > 2 ? QByteArray(argv[2]).toInt() : 0;
    QApplication application(argc, argv);
    LinuxPorts linux;
    AppState state(linux.ports());
    PanelController panel(state);
    QElapsedTimer opening;
    // The page is whole once it shows a delete button for every row HISTORY lists.
    const auto historyWhole = [historyRows](QObject* watched) {
        const SmartNotesDetailView* page = nullptr;
        for (const QWidget* w = qobject_cast<QWidget*>(watched); w && !page; w = w->parentWidget())
            page = qobject_cast<const SmartNotesDetailView*>(w);
        if (!page)
            return false;
        int rows = 0;
        for (const QWidget* child : page->findChildren<QWidget*>())
            rows +=
                child->isVisible() && child->accessibleName().startsWith(QLatin1String("Delete ")) ? 1 : 0;
        return rows == historyRows;
    };
    FirstPaint historyPainted(historyWhole, [&opening] {
        std::printf("history %.2f\n", opening.nsecsElapsed() / 1e6);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    FirstPaint pagePainted(
        [](QObject* watched) { return qobject_cast<SmartNotesDetailView*>(watched) != nullptr; },
        [&] {
            std::printf("page %.2f %ld\n", opening.nsecsElapsed() / 1e6, peakResidentKiB());
            std::fflush(stdout);
            application.installEventFilter(&historyPainted);
        });
    FirstPaint firstPaint([](QObject* watched) { return qobject_cast<DashboardView*>(watched) != nullptr; },
                          [&] {
                              std::printf("painted %ld\n", peakResidentKiB());
                              std::fflush(stdout);
                              if (mode == "--notes-page") {
                                  application.installEventFilter(&pagePainted);
                                  opening.start();
                                  state.setRoute(Route::tool(ToolID::smartNotes));
                              } else if (mode == "--idle") {
                                  panel.panel()->hide();
                              } else {
                                  QCoreApplication::exit(0);
                              }
                          });
    application.installEventFilter(&firstPaint);
    panel.start();
    return QApplication::exec();
}
