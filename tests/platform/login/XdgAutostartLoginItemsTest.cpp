/*
 * Tests start at login through an autostart desktop entry: the file's presence and its keys decide
 * whether the item is on. Switching on writes the entry anew and switching off deletes it, so the
 * tests compare isEnabled() with the file on disk. The last test covers the quoting of the program
 * path in the Exec line.
 */
#include "platform/login/XdgAutostartLoginItems.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(XdgAutostartLoginItems, WritesAndRemovesTheEntry) {
    QTemporaryDir dir;
    // The folders config/autostart do not exist yet, so setEnabled(true) has to make them.
    const QString entry = dir.filePath("config/autostart/org.quinble.Quinble.desktop");
    XdgAutostartLoginItems items(entry, "/opt/My Apps/quin%ble");
    EXPECT_FALSE(items.isEnabled());

    ASSERT_TRUE(items.setEnabled(true));
    EXPECT_TRUE(items.isEnabled());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "[Desktop Entry]\n"
                                                 "Type=Application\n"
                                                 "Name=Quinble\n"
                                                 "Exec=\"/opt/My Apps/quin%%ble\"\n"
                                                 "Terminal=false\n");
    file.close();

    ASSERT_TRUE(items.setEnabled(false));
    EXPECT_FALSE(items.isEnabled());
    EXPECT_FALSE(QFile::exists(entry));
    // Switching off what is already off succeeds; a missing file is no failure.
    EXPECT_TRUE(items.setEnabled(false));
}

// A file that exists may still be switched off by one of its keys, so presence alone does not mean
// enabled. The cases show both keys, their harmless values and a key under another group heading.
TEST(XdgAutostartLoginItems, AnEntryTheDesktopSkipsIsOffAndSwitchingOnRewritesIt) {
    const std::pair<const char*, bool> cases[] = {
        {"Hidden=true\n", false},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        // Keys of another group are not the entry's.
        {"[Desktop Action quit]\nHidden=true\n", true},
    };
    for (const auto& [keys, enabled] : cases) {
        QTemporaryDir dir;
        const QString entry = dir.filePath("org.quinble.Quinble.desktop");
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Desktop Entry]\nType=Application\nName=Quinble\nExec=quinble\n") + keys);
        file.close();
        XdgAutostartLoginItems items(entry, "/usr/bin/quinble");
        EXPECT_EQ(items.isEnabled(), enabled) << keys;

        // Called for the enabled case as well: the entry is written whole, so neither key is left
        // over from the old content.
        ASSERT_TRUE(items.setEnabled(true));
        EXPECT_TRUE(items.isEnabled()) << keys;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        EXPECT_FALSE(written.contains("Hidden") || written.contains("X-GNOME-Autostart-enabled")) << keys;
        file.close();
    }
}

TEST(XdgAutostartLoginItems, FailsWhereTheFolderCannotBeMade) {
    QTemporaryDir dir;
    // A plain file takes the name the folder needs, so the folder cannot be made, whatever rights
    // the user running the test has.
    QFile blocker(dir.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostartLoginItems items(dir.filePath("autostart/org.quinble.Quinble.desktop"), "/usr/bin/quinble");
    EXPECT_FALSE(items.setEnabled(true));
    EXPECT_FALSE(items.isEnabled());
}

// Two escapings apply in turn: first the quoted argument puts a backslash before a double quote,
// "$", a backtick and a backslash, then the desktop entry's string rule doubles each backslash. So
// "$" becomes \$ and then \\$, while one backslash becomes two and then four. A percent sign is
// doubled, since a single one starts a field code.
TEST(DesktopExecValue, QuotesAndEscapesAsDesktopEntriesRequire) {
    const std::pair<QString, QString> cases[] = {
        {"/usr/bin/quinble", R"("/usr/bin/quinble")"},
        {"/opt/My Apps/quin%ble", R"("/opt/My Apps/quin%%ble")"},
        {R"(/x/a"b$c`d\e)", R"("/x/a\\"b\\$c\\`d\\\\e")"},
        {"/x/new\nline", R"("/x/new\nline")"},
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(desktopExecValue(program), exec) << program.toStdString();
}
