#include "platform/apps/RunningApplications.h"
#include "platform/apps/ProcProcessList.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(RunningApplications, MatchesTheProgramOfTheEntry) {
    const QString sleepPath = QStandardPaths::findExecutable("sleep");
    ASSERT_FALSE(sleepPath.isEmpty());
    const struct {
        const char* name;
        QString program;
        UserProcess process;
        bool running;
    } cases[] = {
        {"executable by path", "/opt/editor/bin/editor", {"/opt/editor/bin/editor", {"editor"}}, true},
        {"bare name found on PATH", "sleep", {sleepPath, {"sleep", "5"}}, true},
        {"bare name as first argument", "editor", {"", {"/opt/editor/bin/editor"}}, true},
        {"script run by an interpreter",
         "/opt/tool/run.py",
         {"/usr/bin/python3.11", {"python3", "/opt/tool/run.py"}},
         true},
        {"another program", "/opt/editor/bin/editor", {"/usr/bin/vim", {"vim", "editor"}}, false},
        {"same file name elsewhere", "/opt/editor/bin/editor", {"/tmp/editor", {"/tmp/editor"}}, false},
        {"a relative argument is no script", "editor", {"/usr/bin/python3", {"python3", "editor"}}, false},
    };
    for (const auto& c : cases) {
        const DesktopEntry entry{"id.desktop", "Name", c.program};
        EXPECT_EQ(isApplicationRunning(entry, {c.process}), c.running) << c.name;
    }
}

TEST(RunningApplications, SeesARealChildProcessUntilItEnds) {
    // A program of its own, so that no other process of the user can match.
    QTemporaryDir dir;
    const QString program = dir.filePath("quinble-sleeper");
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), program));
    const DesktopEntry entry{"sleeper.desktop", "Sleeper", program};
    const ProcProcessList processes;
    EXPECT_FALSE(isApplicationRunning(entry, processes.processes()));

    QProcess child;
    child.start(program, {"30"});
    ASSERT_TRUE(child.waitForStarted(5000));
    EXPECT_TRUE(isApplicationRunning(entry, processes.processes()));

    child.kill();
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_FALSE(isApplicationRunning(entry, processes.processes()));
}
