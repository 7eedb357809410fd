// The yardstick of the start-up benchmark: a minimal Qt Widgets program that paints one 360 × 820
// window of eighteen labels, then prints "painted <peak resident KiB>" and ends.
#include "PeakMemory.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (m_painted)
            return;
        m_painted = true;
        QTimer::singleShot(0, [] {
            std::printf("painted %ld\n", peakResidentKiB());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Window window;
    window.setFixedSize(360, 820);
    auto* layout = new QVBoxLayout(&window);
    for (int i = 1; i <= 18; ++i)
        layout->addWidget(new QLabel(QStringLiteral("Tool %1 — status").arg(i)));
    window.show();
    return QApplication::exec();
}
