/*
 * Checks against a real temporary folder which files are listed and run as shortcuts, and how the
 * folder is created and opened. The fixture writes shell scripts whose last act is to record their
 * argument count in a marker file, so a test learns from the disk whether a script ran and with
 * what. Markers are polled for, since a script may still be running when the call that started it
 * returns.
 */
#include "platform/shortcuts/ScriptFolderShortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

class ScriptFolderShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder())); }

    QString folder() const { return m_dir.filePath("Shortcuts"); }
    // Named by a hash: the script quotes this path in single quotes.
    QString marker(const QString& name) const {
        // Markers sit beside the folder, not in it, so they cannot turn up in its listing.
        return m_dir.filePath("ran-" + QString::number(qHash(name)));
    }

    // A script that records its argument count in its marker file, after the given shell lines.
    QString writeScript(const QString& name, QFileDevice::Permissions permissions,
                        const QString& before = {}) {
        const QString path = folder() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + before + "\necho $# > '" + marker(name) + "'\n").toUtf8());
        file.close();
        // Set explicitly after creation, so the umask has no say in the group and other bits the
        // tests depend on.
        file.setPermissions(permissions);
        return path;
    }

    bool ranWithoutArguments(const QString& name) const {
        QFile file(marker(name));
        // The shell creates the marker empty before echo writes to it, so existence alone would be
        // too early to read.
        if (!QTest::qWaitFor([&] { return file.exists() && file.size() > 0; }, 5000))
            return false;
        return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "0";
    }

    static constexpr QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

    QTemporaryDir m_dir;
};

TEST_F(ScriptFolderShortcutsTest, RunsAndListsOnlyOwnUnwritableRegularFiles) {
    writeScript("Quinble Focus On", kOwnerOnly);
    // Were this name pasted into a shell command unquoted, the substitution would create a file
    // called pwned.
    writeScript("it's $(touch pwned); echo", kOwnerOnly);
    writeScript("group writable", kOwnerOnly | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
    writeScript("others writable", kOwnerOnly | QFileDevice::WriteOther);
    writeScript("not executable", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeScript("-rf", kOwnerOnly);
    const QString target = writeScript("target", kOwnerOnly);
    // The link points at a script that is itself acceptable, so a refusal can come from the link
    // alone.
    ASSERT_TRUE(QFile::link(target, folder() + "/link"));
    QDir(folder()).mkdir("folder");

    ScriptFolderShortcuts shortcuts(folder(), ::geteuid());
    EXPECT_EQ(shortcuts.listShortcuts(),
              (QStringList{"Quinble Focus On", "it's $(touch pwned); echo", "target"}));

    EXPECT_TRUE(shortcuts.runShortcut("Quinble Focus On"));
    EXPECT_TRUE(ranWithoutArguments("Quinble Focus On"));
    EXPECT_TRUE(shortcuts.runShortcut("it's $(touch pwned); echo"));
    EXPECT_TRUE(ranWithoutArguments("it's $(touch pwned); echo"));
    EXPECT_FALSE(QFile::exists(folder() + "/pwned"));
    EXPECT_FALSE(QFile::exists("pwned"));

    // The link and the path through the parent folder both lead to the valid target. The name with
    // a null character would end at "tar" for a C function.
    const QStringList refused = {"group writable",
                                 "others writable",
                                 "not executable",
                                 "-rf",
                                 "link",
                                 "folder",
                                 "missing",
                                 "",
                                 ".",
                                 "..",
                                 "../Shortcuts/target",
                                 QString("tar") + QChar(0) + "get"};
    for (const QString& name : refused)
        EXPECT_FALSE(shortcuts.runShortcut(name)) << name.toStdString();
    // Gives a script started by mistake time to write before its marker is looked for.
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(marker("link")));
    // Running the link would leave this marker, because the path is written into the target script
    // itself.
    EXPECT_FALSE(QFile::exists(marker("target")));
    EXPECT_FALSE(QFile::exists(marker("group writable")));
}

TEST_F(ScriptFolderShortcutsTest, FilesOfAnotherOwnerAreNeitherListedNorRun) {
    writeScript("theirs", kOwnerOnly);
    // Giving a file away takes privileges, so the expected owner is shifted instead.
    ScriptFolderShortcuts shortcuts(folder(), ::geteuid() + 1);
    EXPECT_TRUE(shortcuts.listShortcuts().isEmpty());
    EXPECT_FALSE(shortcuts.runShortcut("theirs"));
}

TEST_F(ScriptFolderShortcutsTest, ScriptFlooringStandardErrorStillFinishes) {
    // A mebibyte on each stream exceeds the 64 KiB a Linux pipe holds by default: with a pipe left
    // unread, the script would block before its marker line.
    writeScript("noisy", kOwnerOnly, "head -c 1048576 /dev/zero >&2\nhead -c 1048576 /dev/zero");
    ScriptFolderShortcuts shortcuts(folder(), ::geteuid());
    EXPECT_TRUE(shortcuts.runShortcut("noisy"));
    EXPECT_TRUE(ranWithoutArguments("noisy"));
}

TEST(ShortcutNames, OnlyPlainNamesAreValid) {
    EXPECT_TRUE(isValidShortcutName("Quinble Focus Off"));
    EXPECT_TRUE(isValidShortcutName(".hidden"));
    for (const QString& name :
         {QString(), QString("a/b"), QString("-x"), QString("."), QString(".."), QString("a") + QChar(0)})
        EXPECT_FALSE(isValidShortcutName(name)) << name.toStdString();
}

} // namespace

TEST(ScriptFolderShortcutsFolder, OpeningCreatesAPrivateFolderAndHandsItToTheOpener) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("config/Quinble/Shortcuts");
    const QString marker = dir.filePath("opened");
    const QString opener = dir.filePath("opener");
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + marker + "'\n").toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ScriptFolderShortcuts shortcuts(folder, ::geteuid(), opener);
    shortcuts.openFolder();
    // Qt also reports the current user's rights, in the 0x0700 digit, which this mask drops:
    // 0x7700 becomes 0x7000.
    const QFile::Permissions ownerGroupOther(0x7077);
    EXPECT_EQ(QFileInfo(folder).permissions() & ownerGroupOther,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(marker).size() > 0; }, 5000));
    QFile opened(marker);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), folder);
}
