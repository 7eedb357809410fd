#include "platform/media/ReservationRecord.h"
#include "platform/media/ReservedOutput.h"
#include "support/AppLaunch.h"
#include "support/Eventually.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <functional>
#include <unistd.h>

namespace {

// Every name in the folder, hidden ones too, with the size of each.
std::string entries(const QString& folder) {
    QStringList names;
    for (const QFileInfo& info : QDir(folder).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        names << QStringLiteral("%1 %2").arg(info.fileName()).arg(info.size());
    return names.join(", ").toStdString();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An export of `source` in a child process with this state folder, killed once it says `word`: while
// it writes ("writing") or once its output is in place but not yet handed over ("finished").
void killMidExport(const QString& source, const QString& stateHome, const QByteArray& word) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", stateHome);
    child.setProcessEnvironment(env);
    child.setProgram(QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-export-child"));
    child.setArguments(word == "finished" ? QStringList{source, "finished"} : QStringList{source});
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    while (!said.contains(word) && child.waitForReadyRead(10000))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains(word)) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
}

} // namespace

// A killed export leaves an empty file under the output's name and a hidden partial file, or, killed
// between finishing and handing its output over, the output; the next launch removes them, and nothing
// of the user's, however alike.
TEST(UnfinishedExports, AKilledExportsLeftoversGoAtTheNextLaunch) {
    struct Row {
        const char* name;
        std::function<void(const QString& media)> afterKill;
        std::string kept;
        QByteArray word = "writing";
        std::string lastLeft = "clip.mp4 0";
    };
    const QList<Row> rows{
        {"left as they were", [](const QString&) {}, ".clip.mp4.0badcafe.part 4, clip-7.mp4 0, clip.mov 5"},
        {"finished, not handed over", [](const QString&) {},
         ".clip.mp4.0badcafe.part 4, clip-7.mp4 0, clip.mov 5", "finished", "clip.mp4 4"},
        {"the output's name since taken by the user",
         [](const QString& media) {
             QFile::remove(media + "/clip.mp4");
             writeFile(media + "/clip.mp4", "");
         },
         ".clip.mp4.0badcafe.part 4, clip-7.mp4 0, clip.mov 5, clip.mp4 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir runtime;
        QTemporaryDir media;
        const QString source = media.filePath("clip.mov");
        writeFile(source, "video");
        // Files of the user's that look like an export's.
        writeFile(media.filePath("clip-7.mp4"), "");
        writeFile(media.filePath(".clip.mp4.0badcafe.part"), "mine");
        AppLaunch app("unix:path=" + runtime.filePath("no-bus"), runtime.path(), [&](const QString& home) {
            killMidExport(source, home + "/XDG_STATE_HOME", row.word);
            const QString left = QString::fromStdString(entries(media.path()));
            ASSERT_EQ(left.count(", "), row.word == "finished" ? 3 : 4) << left.toStdString();
            EXPECT_TRUE(left.endsWith(QString::fromStdString(row.lastLeft))) << left.toStdString();
            row.afterKill(media.path());
        });
        const QString log = app.home() + "/XDG_STATE_HOME/Quinble/quinble.log";
        ASSERT_TRUE(
            eventually([&] { return readText(log).contains("Quinble launched"); }, std::chrono::seconds(60)))
            << app.errorOutput().toStdString();
        EXPECT_EQ(entries(media.path()), row.kept);
        EXPECT_EQ(entries(app.home() + "/XDG_STATE_HOME/Quinble/Reservations"), "");
    }
}

// The reservation of an export that is still running is left alone; finished or dropped, it leaves
// no note.
TEST(UnfinishedExports, ARunningExportIsLeftAlone) {
    QTemporaryDir notes;
    QTemporaryDir media;
    const QString source = media.filePath("a.mov");
    writeFile(source, "video");
    {
        ReservedOutput running(source, "mp4", notes.path());
        ASSERT_GE(running.descriptor(), 0);
        const std::string during = entries(media.path());
        ASSERT_EQ(QString::fromStdString(during).count(", "), 2) << during;
        ReservationRecord::removeLeftovers(notes.path());
        EXPECT_EQ(entries(media.path()), during);
        EXPECT_EQ(QDir(notes.path()).entryList(QDir::Files).size(), 1);
    }
    EXPECT_EQ(entries(media.path()), "a.mov 5");
    EXPECT_EQ(entries(notes.path()), "");

    // Finished but never handed over: gone with it.
    {
        ReservedOutput dropped(source, "mp4", notes.path());
        ASSERT_EQ(::write(dropped.descriptor(), "moov", 4), 4);
        ASSERT_TRUE(dropped.commit());
        EXPECT_EQ(entries(media.path()), "a.mov 5, a.mp4 4");
        ReservationRecord::removeLeftovers(notes.path());
        EXPECT_EQ(entries(media.path()), "a.mov 5, a.mp4 4") << "held while its process runs";
    }
    EXPECT_EQ(entries(media.path()), "a.mov 5");
    EXPECT_EQ(entries(notes.path()), "");

    ReservedOutput finished(source, "mp4", notes.path());
    ASSERT_TRUE(finished.commit());
    finished.keep();
    EXPECT_EQ(entries(notes.path()), "");
    ReservationRecord::removeLeftovers(notes.path());
    EXPECT_EQ(entries(media.path()), "a.mov 5, a.mp4 0");
}
