// The application as the start-up benchmark starts it: as the entry does (Linux ports, app model,
// panel). Prints "painted <peak resident KiB>" once the dashboard has finished its first paint, then
// ends, or with --idle closes the panel and keeps running.
#include "app/AppState.h"
#include "app/LinuxPorts.h"
#include "baseline/PeakMemory.h"
#include "shell/DashboardView.h"
#include "shell/PanelController.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Reports once the dashboard has finished its first paint; then ends the process, or (idle mode)
// closes the panel and keeps running.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> painted)
        : m_painted(std::move(painted)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<DashboardView*>(watched) && !m_seen) {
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
    const bool idle = argc > 1 && QByteArray(argv[1]) == "--idle";
    QApplication application(argc, argv);
    LinuxPorts linux;
    AppState state(linux.ports());
    PanelController panel(state);
    FirstPaint firstPaint([&panel, idle] {
        std::printf("painted %ld\n", peakResidentKiB());
        std::fflush(stdout);
        if (!idle) {
            QCoreApplication::exit(0);
            return;
        }
        panel.panel()->hide();
    });
    application.installEventFilter(&firstPaint);
    panel.start();
    return QApplication::exec();
}
