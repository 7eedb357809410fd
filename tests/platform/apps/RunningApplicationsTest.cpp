/*
 * Checks isApplicationRunning, which decides whether a desktop entry belongs to one of a list of
 * processes. The first test hands it processes made by hand, the second reads twelve from a fake
 * /proc folder through ProcProcessList, and the third follows a real child in the real /proc.
 * Entries come from entryFor or, in the second test, from files found through
 * ApplicationDirectory, so that reading, lookup and matching are tested together.
 */
#include "platform/apps/RunningApplications.h"
#include "platform/apps/ApplicationDirectory.h"
#include "platform/apps/ProcProcessList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A process folder of a fake /proc root, as the kernel shows it to the process's own user.
struct FakeProcess {
    // Target of the `exe` link; left empty, no link is made.
    QString exe;
    QByteArray cmdline; // arguments separated by NUL
    QByteArray cgroup;
    QByteArray environ; // variables separated by NUL
    QByteArray flatpakInfo;
};

void addProcess(const QString& root, int pid, const FakeProcess& process) {
    // The first write below also creates this folder, which the `exe` link needs.
    const QString dir = QStringLiteral("%1/%2").arg(root).arg(pid);
    write(dir + "/cmdline", process.cmdline);
    write(dir + "/cgroup", process.cgroup);
    write(dir + "/environ", process.environ);
    // The kernel shows a process's own root folder under `root`, and Flatpak places this file at
    // the root of a sandbox.
    if (!process.flatpakInfo.isEmpty())
        write(dir + "/root/.flatpak-info", process.flatpakInfo);
    if (!process.exe.isEmpty()) {
        // A symbolic link may point at nothing, so the programs named here need not exist on the
        // machine.
        ASSERT_TRUE(QFile::link(process.exe, dir + "/exe"));
    }
}

// Sets nothing but the executable and the command, so a match in the table below can rest on these
// two alone.
UserProcess userProcess(const QString& executable, const QStringList& command) {
    UserProcess process;
    process.executable = executable;
    process.command = command;
    return process;
}

DesktopEntry entryFor(const QString& program) {
    DesktopEntry entry;
    entry.id = "id.desktop";
    entry.name = "Name";
    entry.program = program;
    return entry;
}

// The single line of a cgroup v2 process: `0::`, then the path, with the systemd unit as its last
// part.
QByteArray userScope(const QByteArray& unit) {
    return "0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit + "\n";
}

} // namespace

TEST(RunningApplications, MatchesTheProgramOfTheEntry) {
    const QString sleepPath = QStandardPaths::findExecutable("sleep");
    ASSERT_FALSE(sleepPath.isEmpty());
    // An entry with a full path needs that very path, as the executable or as the script an
    // interpreter was given; a bare name may also match the file name of the first argument. Later
    // arguments count only as absolute paths, so `vim editor` does not make `editor` run.
    const struct {
        const char* name;
        QString program;
        UserProcess process;
        bool running;
    } cases[] = {
        {"executable by path", "/opt/editor/bin/editor", userProcess("/opt/editor/bin/editor", {"editor"}),
         true},
        {"bare name found on PATH", "sleep", userProcess(sleepPath, {"sleep", "5"}), true},
        {"bare name as first argument", "editor", userProcess({}, {"/opt/editor/bin/editor"}), true},
        {"script run by an interpreter", "/opt/tool/run.py",
         userProcess("/usr/bin/python3.11", {"python3", "/opt/tool/run.py"}), true},
        {"another program", "/opt/editor/bin/editor", userProcess("/usr/bin/vim", {"vim", "editor"}), false},
        {"same file name elsewhere", "/opt/editor/bin/editor", userProcess("/tmp/editor", {"/tmp/editor"}),
         false},
        {"a relative argument is no script", "editor", userProcess("/usr/bin/python3", {"python3", "editor"}),
         false},
        {"an interpreter alone is no program", "sh", userProcess("/usr/bin/sh", {"sh"}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isApplicationRunning(entryFor(c.program), {c.process}), c.running) << c.name;
    }
}

// The process table of a desktop session: processes started by the desktop in app scopes, from
// desktop files, in Flatpak sandboxes, and others.
TEST(RunningApplications, FindsTheProcessesOfAnEntryInAProcessTable) {
    QTemporaryDir proc, apps, elsewhere;
    const QString outside = elsewhere.filePath("picked.desktop");
    // The length is given because a literal would otherwise end at its first NUL: 7 for `realapp`,
    // 1 for the NUL and 3 for `--x` make 11.
    addProcess(proc.path(), 101,
               {"/opt/real/realapp",
                QByteArray("realapp\0--x", 11),
                userScope("app-gnome-org.example.Launcher-4242.scope"),
                {},
                {}});
    // Neither the executable `editor-bin` nor the session scope fits the entry `editor`; only the
    // launch variable ties them together.
    addProcess(proc.path(), 102,
               {"/usr/lib/editor/editor-bin",
                "editor-bin",
                "0::/user.slice/user-1000.slice/session-2.scope\n",
                QByteArray("LANG=C") + '\0' + "GIO_LAUNCHED_DESKTOP_FILE=" +
                    apps.filePath("org.example.Editor.desktop").toUtf8() + '\0',
                {}});
    addProcess(proc.path(), 103,
               {"/app/bin/thing",
                "thing",
                "0::/user.slice/other.scope\n",
                {},
                "[Application]\nname=org.example.Flat\nruntime=runtime/org.example.Platform\n"});
    addProcess(proc.path(), 104, {"/usr/bin/bash", QByteArray("sh\0-c\0exec /opt/x/y", 19), {}, {}, {}});
    addProcess(proc.path(), 105,
               {"/usr/bin/python3.11", QByteArray("python3\0-m\0http.server", 22), {}, {}, {}});
    addProcess(proc.path(), 106, {"/usr/local/bin/envapp", "envapp", {}, {}, {}});
    addProcess(proc.path(), 107, {"/usr/bin/checked", "checked", {}, {}, {}});
    // The unit holds `\x2d`, systemd's escape for a dash inside a name. Undone, and without the
    // `app-gnome-` prefix and the number 77, it gives `org.example.Dashed-App`.
    addProcess(proc.path(), 108,
               {"/opt/d/d", "d", userScope("app-gnome-org.example.Dashed\\x2dApp-77.scope"), {}, {}});
    // A service unit has its random part after `@`, and here no desktop name comes before the id.
    addProcess(proc.path(), 109,
               {"/opt/s/s", "s", userScope("app-org.example.Service@1a2b.service"), {}, {}});
    // The variable has no NUL after it, so the last one must be read without a terminator as well.
    addProcess(proc.path(), 110, {"/opt/p/p", "p", {}, "GIO_LAUNCHED_DESKTOP_FILE=" + outside.toUtf8(), {}});
    // An app scope whose id belongs to none of the entries below.
    addProcess(proc.path(), 111,
               {"/opt/m/m", "m", userScope("app-gnome-org.example.Elsewhere-5.scope"), {}, {}});
    addProcess(proc.path(), 112, {"/opt/n/n", "n", userScope("session-2.scope"), {}, {}});

    const struct {
        const char* file;
        const char* keys;
        bool running;
    } entries[] = {
        {"org.example.Launcher.desktop", "Exec=/usr/bin/launcher-script %U", true}, // its app scope
        {"org.example.Editor.desktop", "Exec=editor %F", true},                     // launched from it
        {"org.example.Flat.desktop", "Exec=/usr/bin/flatpak run --branch=stable org.example.Flat", true},
        {"org.example.Shell.desktop", "Exec=sh -c \"exec /opt/x/y\"", false}, // sh runs, not this
        {"org.example.Python.desktop", "Exec=python3 /opt/py/app.py", false}, // another script
        {"org.example.Env.desktop", "Exec=env GDK_BACKEND=x11 -u X envapp --fast", true},
        {"org.example.TryExec.desktop", "TryExec=checked\nExec=launcher-of-checked", true},
        {"org.example.Dashed-App.desktop", "Exec=dashed", true}, // escaped in the unit
        {"org.example.Service.desktop", "Exec=service", true},
        {"org.example.Missing.desktop", "Exec=missing", false},
    };
    for (const auto& e : entries) {
        // `keys` may hold several lines, as the TryExec entry does.
        write(apps.filePath(e.file),
              QByteArray("[Desktop Entry]\nType=Application\nName=Entry\n") + e.keys + "\n");
    }
    write(outside, "[Desktop Entry]\nType=Application\nName=Picked\nExec=/opt/p/p\n");

    const ApplicationDirectory directory({apps.path()});
    const QList<UserProcess> processes = ProcProcessList(proc.path()).processes();
    // Processes 101 to 112: those with an empty cgroup or environment must be listed too.
    ASSERT_EQ(processes.size(), 12);
    for (const auto& e : entries) {
        const std::optional<DesktopEntry> entry = directory.find(e.file);
        ASSERT_TRUE(entry.has_value()) << e.file;
        EXPECT_EQ(isApplicationRunning(*entry, processes), e.running) << e.file;
    }

    // An entry picked outside the application folders is found again by what was stored.
    const QString stored = directory.entryAt(outside)->id;
    const std::optional<DesktopEntry> picked = directory.find(stored);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, "Picked");
    EXPECT_TRUE(isApplicationRunning(*picked, processes));
    QList<UserProcess> withoutItsLaunch = processes;
    // Process 110 fits the picked entry both by its executable and by its launch variable; without
    // it no other process may match.
    withoutItsLaunch.removeIf([](const UserProcess& p) { return p.executable == "/opt/p/p"; });
    EXPECT_FALSE(isApplicationRunning(*picked, withoutItsLaunch));
}

TEST(RunningApplications, SeesARealChildProcessUntilItEnds) {
    // A program of its own, so that no other process of the user can match.
    QTemporaryDir dir;
    const QString program = dir.filePath("quinble-sleeper");
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), program));
    const DesktopEntry entry = entryFor(program);
    // Without an argument the list reads the machine's own process table. The same object is asked
    // before, during and after the child's life, so each call must read afresh.
    const ProcProcessList processes;
    EXPECT_FALSE(isApplicationRunning(entry, processes.processes()));

    QProcess child;
    child.start(program, {"30"});
    ASSERT_TRUE(child.waitForStarted(5000));
    EXPECT_TRUE(isApplicationRunning(entry, processes.processes()));

    child.kill();
    // Also reaps the child; until then a killed process stays in /proc as a zombie.
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_FALSE(isApplicationRunning(entry, processes.processes()));
}
