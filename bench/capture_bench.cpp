// Text capture benchmark: a generated 1920×1080 picture of screen-size text read through the capture
// tool's recognition path (PNG load, grey conversion, engine made anew, line filter) against the
// tesseract command on the same PNG with the same language and modes, as it comes and held to one
// thread, alternating in one run. Prints the medians, the ratio to the faster command (goal: at most
// 1.0) and the warm figure of an engine already made.
#include "platform/recognition/engine/TesseractTextRecognizer.h"

#include "core/FileLog.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDefaultRuns = 5;

QImage screenOfText() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(0xFA, 0xFA, 0xFA));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    const QStringList words =
        QStringLiteral("the quarterly report shows revenue growth across every region while costs stayed "
                       "flat and the team "
                       "shipped four releases on time with fewer support tickets than last year")
            .split(QLatin1Char(' '));
    int index = 0;
    for (int column = 0; column < 2; ++column) {
        for (int y = 60; y < 1040; y += 26) {
            QString line;
            while (line.size() < 95)
                line += words[index++ % words.size()] + QLatin1Char(' ');
            painter.drawText(40 + column * 940, y, line.trimmed());
        }
    }
    return image;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double toolPathMs(const QString& png, TesseractTextRecognizer* warm, int* lines) {
    QElapsedTimer timer;
    timer.start();
    const QImage picture(png);
    if (warm) {
        *lines = int(warm->recognizeNow(picture).size());
    } else {
        TesseractTextRecognizer fresh(&appLog);
        *lines = int(fresh.recognizeNow(picture).size());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// `oneThread`: the command's parallel loops held to one thread, as the tool holds its engine.
double cliMs(const QString& png, bool oneThread, int* lines) {
    QElapsedTimer timer;
    timer.start();
    QProcess tesseract;
    if (oneThread) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        tesseract.setProcessEnvironment(environment);
    }
    tesseract.start(QStringLiteral("tesseract"),
                    {png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                     QStringLiteral("--oem"), QStringLiteral("1"), QStringLiteral("--psm"),
                     QStringLiteral("3")});
    if (!tesseract.waitForFinished(-1) || tesseract.exitCode() != 0)
        return -1;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *lines = 0;
    for (const QByteArray& line : tesseract.readAllStandardOutput().split('\n'))
        *lines += line.trimmed().isEmpty() ? 0 : 1;
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Arguments: the number of runs; "one-thread" skips the command as it comes, whose spinning
    // threads make it very slow on a busy machine.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : kDefaultRuns;
    const bool oneThreadOnly = argc > 2 && QByteArray(argv[2]) == "one-thread";
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("screen.png"));
    if (!screenOfText().save(png, "PNG")) {
        std::fprintf(stderr, "could not write the picture\n");
        return 1;
    }
    std::vector<double> cold, cli, cliOne;
    int toolLines = 0;
    int cliLines = 0;
    for (int run = 0; run < runs; ++run) {
        cold.push_back(toolPathMs(png, nullptr, &toolLines));
        const double ms = oneThreadOnly ? 0 : cliMs(png, false, &cliLines);
        const double oneMs = cliMs(png, true, &cliLines);
        if (ms < 0 || oneMs < 0) {
            std::fprintf(stderr, "the tesseract command failed (is tesseract-ocr installed?)\n");
            return 1;
        }
        cli.push_back(ms);
        cliOne.push_back(oneMs);
    }
    TesseractTextRecognizer engine(&appLog);
    int warmLines = 0;
    toolPathMs(png, &engine, &warmLines);
    std::vector<double> warm;
    for (int run = 0; run < runs; ++run)
        warm.push_back(toolPathMs(png, &engine, &warmLines));

    // The stricter reference of the two commands is the goal's.
    const double reference = oneThreadOnly ? median(cliOne) : std::min(median(cli), median(cliOne));
    const double ratio = median(cold) / reference;
    std::printf("tool path, engine made anew: %.0f ms median (%d lines)\n", median(cold), toolLines);
    if (!oneThreadOnly)
        std::printf("tesseract command:           %.0f ms median\n", median(cli));
    std::printf("tesseract command lines:     %d\n", cliLines);
    std::printf("tesseract command, 1 thread: %.0f ms median\n", median(cliOne));
    std::printf("ratio to the faster command: %.2f (goal at most 1.00)\n", ratio);
    std::printf("tool path, warm engine:      %.0f ms median\n", median(warm));
    return ratio <= 1.0 ? 0 : 2;
}
