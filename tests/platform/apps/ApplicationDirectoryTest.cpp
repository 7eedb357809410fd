/*
 * Writes desktop files into temporary folders and checks how they are read and looked up.
 * DesktopEntry::fromFile is tested on one file at a time; ApplicationDirectory is then given two
 * folders and asked both ways, from an id to its entry and from a path to its id. An id that
 * entryAt returns must lead back to the same entry through find.
 */
#include "platform/apps/ApplicationDirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes missing folders such as `kde` too. The file is flushed and closed on return, so a reader
// called next sees all of it. A failed ASSERT ends only this helper, not the test that called it.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(DesktopEntry, ReadsTheMainGroupOfAnApplication) {
    QTemporaryDir dir;
    // std::nullopt means the file must be refused as a whole. In the quoted case the file holds
    // two backslashes, which stand for one in the program. In the env case `A=1` and `-u B` are
    // passed over, which leaves `tool`.
    const struct {
        const char* name;
        QByteArray text;
        std::optional<std::pair<QString, QString>> nameAndProgram;
    } cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n",
         std::pair<QString, QString>{"Editor", "editor"}},
        {"quoted program with spaces",
         "# comment\n[Desktop Entry]\nName=My App\nExec=\"/opt/My App/run\\\\me\" --x\nType=Application\n",
         std::pair<QString, QString>{"My App", "/opt/My App/run\\me"}},
        {"actions do not override the main group",
         "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail\n[Desktop Action compose]\nName=Compose\n"
         "Exec=mail --compose\n",
         std::pair<QString, QString>{"Mail", "mail"}},
        {"program set up by env", "[Desktop Entry]\nType=Application\nName=Env\nExec=env A=1 -u B tool --x\n",
         std::pair<QString, QString>{"Env", "tool"}},
        {"TryExec names the program",
         "[Desktop Entry]\nType=Application\nName=Try\nTryExec=real\nExec=wrapper\n",
         std::pair<QString, QString>{"Try", "real"}},
        {"hidden", "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\n", std::nullopt},
        {"a link", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n", std::nullopt},
        {"no name", "[Desktop Entry]\nType=Application\nExec=tool\n", std::nullopt},
        {"unterminated quote", "[Desktop Entry]\nType=Application\nName=X\nExec=\"/opt/x\n", std::nullopt},
        {"not an entry", "just some text\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".desktop");
        write(path, c.text);
        // The id is handed in and differs from the file name, which shows that it is not derived
        // from the path.
        const std::optional<DesktopEntry> entry = DesktopEntry::fromFile(path, "id.desktop");
        // Must stop the test on a mismatch, since the expected pair is dereferenced below whenever
        // an entry was read.
        ASSERT_EQ(entry.has_value(), c.nameAndProgram.has_value()) << c.name;
        if (entry) {
            EXPECT_EQ(entry->id, "id.desktop");
            EXPECT_EQ(entry->name, c.nameAndProgram->first) << c.name;
            EXPECT_EQ(entry->program, c.nameAndProgram->second) << c.name;
            EXPECT_EQ(entry->path, path);
        }
    }
}

TEST(ApplicationDirectory, IdsFollowTheFoldersAndTheFirstFolderWins) {
    QTemporaryDir user, system;
    write(user.filePath("org.example.Editor.desktop"),
          "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n");
    write(system.filePath("org.example.Editor.desktop"),
          "[Desktop Entry]\nType=Application\nName=Packaged\nExec=packaged\n");
    write(system.filePath("kde/konsole.desktop"),
          "[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole\n");
    const ApplicationDirectory apps({user.path(), system.path()});

    // Both folders hold this id; the user folder is listed first, so its entry hides the packaged
    // one.
    EXPECT_EQ(apps.find("org.example.Editor.desktop")->name, "Mine");
    // A subfolder becomes part of the id with a dash for the slash: `kde/konsole.desktop` is
    // `kde-konsole.desktop`.
    EXPECT_EQ(apps.find("kde-konsole.desktop")->program, "konsole");
    EXPECT_FALSE(apps.find("missing.desktop"));
    EXPECT_FALSE(apps.find("../kde/konsole.desktop"));

    EXPECT_EQ(apps.entryAt(system.filePath("kde/konsole.desktop"))->id, "kde-konsole.desktop");
    QTemporaryDir elsewhere;
    write(elsewhere.filePath("tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\n");
    // A file below neither folder has no such id, so its absolute path serves as one and find
    // accepts it.
    const QString picked = apps.entryAt(elsewhere.filePath("tool.desktop"))->id;
    EXPECT_EQ(picked, QFileInfo(elsewhere.filePath("tool.desktop")).absoluteFilePath());
    EXPECT_EQ(apps.find(picked)->name, "Tool");
    EXPECT_FALSE(apps.find(elsewhere.filePath("gone.desktop")));
    EXPECT_EQ(apps.pickerFolder(), system.path());
}
