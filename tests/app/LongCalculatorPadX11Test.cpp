// The real application with a stored calculator pad of 100,000 lines, its calculator page open from the
// start (the preview window): the page shows its results, takes an edit and still ends on SIGTERM.
#include "support/AppLaunch.h"
#include "support/Eventually.h"
#include "support/XTestClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

constexpr int kLines = 100000;
constexpr quint8 kXEnd = 115;
constexpr quint8 kXZero = 19;
// The calculator's result colour.
const QColor kResultColor{0x7D, 0xE0, 0x8F};

// The settings file as the application writes it, holding only the pad.
QByteArray settingsWithPad() {
    QJsonArray texts;
    for (int i = 0; i < kLines; ++i)
        texts.append(i % 2 ? QStringLiteral("# note %1").arg(i) : QStringLiteral("%1 * 1000").arg(i + 1000));
    const QByteArray pad = QJsonDocument(texts).toJson(QJsonDocument::Compact);
    return QJsonDocument(
               QJsonObject{{"calc.lines", QJsonObject{{"data", QString::fromLatin1(pad.toBase64())}}}})
        .toJson();
}

// Where the screen shows the result colour, and in how many pixels.
struct Results {
    QRect bounds;
    int pixels = 0;
};

Results resultsOnScreen() {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    Results results;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixelColor(x, y) == kResultColor) {
                results.bounds |= QRect(x, y, 1, 1);
                ++results.pixels;
            }
        }
    }
    return results;
}

QStringList storedPad(const QString& home) {
    QFile file(home + "/XDG_CONFIG_HOME/Quinble/settings.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonValue entry = QJsonDocument::fromJson(file.readAll())["calc.lines"]["data"];
    return QJsonDocument::fromJson(QByteArray::fromBase64(entry.toString().toLatin1()))
        .toVariant()
        .toStringList();
}

} // namespace

TEST(LongCalculatorPad, ThePageOpensTakesAnEditAndSigtermStillEndsTheApp) {
    QTemporaryDir runtime;
    QProcessEnvironment preview;
    preview.insert("QUINBLE_PREVIEW", "1");
    preview.insert("QUINBLE_PREVIEW_ROUTE", "calculator");
    const QByteArray settings = settingsWithPad();
    AppLaunch app(
        "unix:path=" + runtime.filePath("no-bus"), runtime.path(),
        [&settings](const QString& home) {
            const QString folder = home + "/XDG_CONFIG_HOME/Quinble";
            QDir().mkpath(folder);
            QFile file(folder + "/settings.json");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(settings), settings.size());
        },
        {}, preview);

    // Results of the first lines ("1,000,000", ...) in the result colour: the page is drawn.
    Results results;
    ASSERT_TRUE(eventually([&] { return (results = resultsOnScreen()).pixels > 50; }, 60s))
        << app.errorOutput().toStdString();

    // A click into the first line, left of its result, and a 0 typed at its end.
    XTestClient user;
    ASSERT_TRUE(user.isConnected());
    user.movePointer(results.bounds.right() - 250, results.bounds.top() + 4);
    user.pressButton(1);
    user.releaseButton(1);
    user.tap({}, kXEnd);
    user.tap({}, kXZero);
    EXPECT_TRUE(eventually(
        [&] {
            const QStringList pad = storedPad(app.home());
            return pad.size() == kLines + 1 && pad.first() == "1000 * 10000" && pad.last().isEmpty();
        },
        20s));

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(pid_t(app.pid()), SIGTERM), 0);
    ASSERT_TRUE(app.endsWithin(60000));
    EXPECT_LT(sinceSignal.elapsed(), 2000);
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.errorOutput().toStdString();
}
