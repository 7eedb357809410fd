#include "app/SessionEnd.h"
#include "app/AppState.h"
#include "core/TerminationSignals.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

QString savedString(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toObject().value("string").toString();
}

class SessionEndTest : public ::testing::TestWithParam<int> {};

// A change still waiting for its coalesced write is on disk when the event loop has ended on a
// termination signal, as the entry wires it.
TEST_P(SessionEndTest, PendingSettingsAreOnDiskWhenASignalEndsTheLoop) {
    TempLogFolder logs;
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    TestPorts ports;
    ports.defaults = UserDefaults::atPath(path);
    AppState state(ports.ports());
    restoreOnSessionEnd(*qApp, state);
    TerminationSignals termination([] { QCoreApplication::quit(); });
    ASSERT_TRUE(termination.isListening());

    // The first change is written at once; the next waits for its turn.
    ports.defaults->setString("calc.pad", "first");
    QElapsedTimer waited;
    waited.start();
    while (savedString(path, "calc.pad") != "first" && waited.elapsed() < 3000)
        QThread::msleep(5);
    ports.defaults->setString("calc.pad", "last");

    QTimer::singleShot(0, [signal = GetParam()] { ::kill(::getpid(), signal); });
    QApplication::exec();
    EXPECT_EQ(savedString(path, "calc.pad"), "last");
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

} // namespace
