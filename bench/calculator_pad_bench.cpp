// Calculator pad benchmark: a stored pad of 100,000 short lines, with the settings kept in a file as
// the application keeps them. Times the launch's read of the pad, the opening of the calculator page
// (until it is drawn), keystrokes in a line at the top and in the last line (each adds a line), jumps
// through the pad, the removal of a line, the arrival of the exchange rates and Clear. Each step must
// stay interactive; the program says so and fails otherwise.
#include "app/AppState.h"
#include "support/TestPorts.h"
#include "tools/capture/CalculatorPad.h"
#include "tools/capture/CalculatorRow.h"
#include "tools/capture/CalculatorTool.h"
#include "tools/capture/CalculatorView.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kLines = 100000;
constexpr int kKeystrokes = 40;
constexpr double kMaxOpenMsecs = 300;
// Applies to a single interaction; reading the pad at launch and opening the page have the larger
// limit above.
constexpr double kMaxStepMsecs = 50;

// The ten samples repeat in a cycle and mix sums, percentages, unit and currency conversions, an
// empty line and a division by zero, so the pad is not made of one cheap case.
const char* const kSamples[] = {"12 * 7",      "# groceries",    "20 EUR in USD", "1,250 + 10%",
                                "18% of 1250", "2 kg in pounds", "(12 + 8) * 3",  "",
                                "5 km in mi",  "7 / 0"};

// Line i holds sample i % 10, so each sample occurs 10,000 times and the last line is "7 / 0".
QByteArray storedPad() {
    QJsonArray texts;
    for (int i = 0; i < kLines; ++i)
        texts.append(QString::fromLatin1(kSamples[i % std::size(kSamples)]));
    return QJsonDocument(texts).toJson(QJsonDocument::Compact);
}

// A fixed answer that is handed to the test downloader, so the run needs no network.
QByteArray rates() {
    QJsonObject map{{"EUR", 0.9}, {"CHF", 0.8}, {"GBP", 0.78}};
    return QJsonDocument(QJsonObject{{"rates", map}}).toJson();
}

// One step until what it changed is drawn.
double msecs(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    // Inside the timed span, so that layout and painting the step has only queued are counted with
    // it.
    QApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Needs at least one value before either figure is asked for. With an even count the median is the
// upper of the two middle values: of 40 it is the one at index 20 after sorting.
struct Series {
    std::vector<double> values;
    double median() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

bool report(const char* what, double value, double target) {
    std::printf("%-36s %9.1f ms (target ≤ %.0f)\n", what, value, target);
    return value <= target;
}

bool report(const char* what, const Series& series, double target) {
    std::printf("%-36s %9.1f ms median, %6.1f ms max of %zu (target ≤ %.0f)\n", what, series.median(),
                series.max(), series.values.size(), target);
    // The maximum decides and the median is only printed, so one slow keystroke out of 40 fails
    // the series.
    return series.max() <= target;
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which picks its platform plugin then. A
    // value already present wins, so the bench can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    TestPorts ports;
    ports.defaults = UserDefaults::atPath(folder.filePath("settings.json"));
    ports.defaults->setData("calc.lines", storedPad());
    // The pad must be in the file before a second set of ports opens the same path below.
    ports.defaults->flush();

    bool ok = true;
    {
        // A second set of ports reads the pad from the file and not from the memory of the first.
        // Opening the settings stays outside the timer; constructing the tool is what is timed.
        TestPorts again;
        again.defaults = UserDefaults::atPath(folder.filePath("settings.json"));
        QElapsedTimer timer;
        timer.start();
        CalculatorTool tool(*again.defaults, again.ratesDownloader);
        // The measurement stands left of the &&, so it still runs and prints after an earlier step
        // has failed. The later steps keep this order too.
        ok = report("read the pad at launch", double(timer.nsecsElapsed()) / 1e6, kMaxOpenMsecs) && ok;
    }

    AppState app(ports.ports());
    std::unique_ptr<CalculatorView> view;
    ok = report("open the page", msecs([&] {
                    view = std::make_unique<CalculatorView>(app.calculator(), app, Theme::greenSoft);
                    view->setPalette(Theme::darkPalette());
                    view->resize(360, 820);
                    view->show();
                    // Paints at once, so the first drawing surely falls within the measured time.
                    view->repaint();
                }),
                kMaxOpenMsecs) &&
         ok;

    Series top;
    // Index 2 is the "20 EUR in USD" sample. The rows are fetched anew for each key press, so no
    // row pointer is kept across an edit.
    for (int i = 0; i < kKeystrokes; ++i)
        top.values.push_back(msecs([&] { QTest::keyClick(view->rows().at(2)->field(), Qt::Key_1); }));
    ok = report("keystroke in a line at the top", top, kMaxStepMsecs) && ok;

    Series jumps;
    QScrollBar* bar = view->pad()->verticalScrollBar();
    // Middle, end, top and end again, so the full length is crossed in both directions.
    for (int to : {bar->maximum() / 2, bar->maximum(), 0, bar->maximum()})
        jumps.values.push_back(msecs([&] { bar->setValue(to); }));
    ok = report("jump through the pad", jumps, kMaxStepMsecs) && ok;

    Series last;
    for (int i = 0; i < kKeystrokes; ++i) {
        // Computed in each round because typing in the last line adds another one below it.
        // Scrolling there is not part of the timed step.
        view->pad()->scrollToLine(app.calculator().lines().size() - 1);
        last.values.push_back(msecs([&] { QTest::keyClick(view->rows().last()->field(), Qt::Key_2); }));
    }
    ok = report("keystroke in the last line", last, kMaxStepMsecs) && ok;

    CalculatorRow* row = view->rows().first();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The pointer's arrival over the row is simulated before the timer starts, so only the click
    // on the remove button is measured.
    QApplication::sendEvent(row, &enter);
    ok = report("remove a line", msecs([&] { row->removeButton()->click(); }), kMaxStepMsecs) && ok;

    // Answers the first rates request, so one must have been made by the steps above.
    ok = report("rates arrive", msecs([&] { ports.ratesDownloader.requests.at(0).done(rates()); }),
                kMaxStepMsecs) &&
         ok;
    // Runs last, because the other steps need the long pad.
    ok = report("clear", msecs([&] { view->clearButton()->click(); }), kMaxStepMsecs) && ok;
    std::printf("%s\n", ok ? "within targets" : "OVER TARGET");
    return ok ? 0 : 1;
}
