// The application as the start-up benchmarks start it: as the entry does (Linux ports, app model,
// panel). Prints "painted <peak resident KiB>" once the dashboard has finished its first paint, then
// ends, or with --idle closes the panel and keeps running, or with --notes-page opens the Smart Notes
// page and prints "page <milliseconds> <peak resident KiB>" once that page has finished its first
// paint.
#include "app/AppState.h"
#include "app/LinuxPorts.h"
#include "baseline/PeakMemory.h"
#include "shell/DashboardView.h"
#include "shell/PanelController.h"
#include "tools/smart-notes/SmartNotesDetailView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Calls back once a widget of the type has finished its first paint.
template <typename Page> class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> painted)
        : m_painted(std::move(painted)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<Page*>(watched) && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, m_painted);
        }
        return false;
    }

private:
    std::function<void()> m_painted;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    QApplication application(argc, argv);
    LinuxPorts linux;
    AppState state(linux.ports());
    PanelController panel(state);
    QElapsedTimer opening;
    FirstPaint<SmartNotesDetailView> pagePainted([&opening] {
        std::printf("page %.2f %ld\n", opening.nsecsElapsed() / 1e6, peakResidentKiB());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    FirstPaint<DashboardView> firstPaint([&] {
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
