// Text capture benchmark: a generated 1920×1080 picture of screen-size text read through the capture
// tool's recognition path (PNG load, grey conversion, engine made anew, line filter) against the
// tesseract command on the same PNG with the same language and modes, alternating in one run. Prints
// the medians, the ratio (goal: at most 1.0) and the warm figure of an engine already made.
#include "platform/recognition/TesseractTextRecognizer.h"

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

constexpr int kRuns = 5;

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
        TesseractTextRecognizer fresh;
        *lines = int(fresh.recognizeNow(picture).size());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double cliMs(const QString& png, int* lines) {
    QElapsedTimer timer;
    timer.start();
    QProcess tesseract;
    tesseract.start(QStringLiteral("tesseract"),
                    {png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                     QStringLiteral("--oem"), QStringLiteral("1"), QStringLiteral("--psm"),
                     QStringLiteral("3")});
    if (!tesseract.waitForFinished(120000) || tesseract.exitCode() != 0)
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
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("screen.png"));
    if (!screenOfText().save(png, "PNG")) {
        std::fprintf(stderr, "could not write the picture\n");
        return 1;
    }
    std::vector<double> cold, cli;
    int toolLines = 0;
    int cliLines = 0;
    for (int run = 0; run < kRuns; ++run) {
        cold.push_back(toolPathMs(png, nullptr, &toolLines));
        const double ms = cliMs(png, &cliLines);
        if (ms < 0) {
            std::fprintf(stderr, "the tesseract command failed (is tesseract-ocr installed?)\n");
            return 1;
        }
        cli.push_back(ms);
    }
    TesseractTextRecognizer engine;
    int warmLines = 0;
    toolPathMs(png, &engine, &warmLines);
    std::vector<double> warm;
    for (int run = 0; run < kRuns; ++run)
        warm.push_back(toolPathMs(png, &engine, &warmLines));

    const double ratio = median(cold) / median(cli);
    std::printf("tool path, engine made anew: %.0f ms median (%d lines)\n", median(cold), toolLines);
    std::printf("tesseract command:           %.0f ms median (%d lines)\n", median(cli), cliLines);
    std::printf("ratio: %.2f (goal at most 1.00)\n", ratio);
    std::printf("tool path, warm engine:      %.0f ms median\n", median(warm));
    return ratio <= 1.0 ? 0 : 2;
}
