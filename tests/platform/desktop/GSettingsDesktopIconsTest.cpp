#include "platform/desktop/engine/GSettingsDesktopIcons.h"
#include "platform/desktop/LoadedDesktopIcons.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

const char* const kSchemas = R"(<?xml version="1.0" encoding="UTF-8"?>
<schemalist>
  <schema id="org.mate.background" path="/org/mate/desktop/background/">
    <key name="show-desktop-icons" type="b"><default>true</default></key>
  </schema>
  <schema id="org.nemo.desktop" path="/org/nemo/desktop/">
    <key name="show-desktop-icons" type="b"><default>true</default></key>
  </schema>
</schemalist>
)";

// GSettings on its keyfile backend in a temporary configuration folder, with the two desktops'
// schemas compiled into a temporary schema folder. GLib reads these variables once per process,
// so the whole file shares one world.
class GSettingsWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world = new QTemporaryDir;
        const QString schemas = world->filePath("schemas");
        QDir().mkpath(schemas);
        QFile file(schemas + "/desktops.gschema.xml");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kSchemas);
        file.close();
        ASSERT_EQ(QProcess::execute("glib-compile-schemas", {schemas}), 0);
        qputenv("GSETTINGS_SCHEMA_DIR", schemas.toLocal8Bit());
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", world->filePath("config").toLocal8Bit());
    }
    static void TearDownTestSuite() { delete world; }

    // What another program reads: a child gsettings in the same environment.
    static QString childReads(const QString& schema) {
        QProcess child;
        child.start("gsettings", {"get", schema, "show-desktop-icons"});
        if (!child.waitForFinished(10000))
            return "timeout";
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

    static QTemporaryDir* world;
};

QTemporaryDir* GSettingsWorld::world = nullptr;

} // namespace

TEST_F(GSettingsWorld, HidesAndShowsThroughTheDesktopsSchema) {
    for (const char* schema : {"org.mate.background", "org.nemo.desktop"}) {
        SCOPED_TRACE(schema);
        GSettingsDesktopIcons icons(schema);
        EXPECT_FALSE(icons.hidden());
        EXPECT_TRUE(icons.setHidden(true));
        EXPECT_TRUE(icons.hidden());
        EXPECT_EQ(childReads(schema), "false");
        EXPECT_TRUE(icons.setHidden(false));
        EXPECT_FALSE(icons.hidden());
        EXPECT_EQ(childReads(schema), "true");
    }
}

// The application reaches the switch through the desktop module; without it nothing changes.
TEST_F(GSettingsWorld, TheLoadedSwitchWritesThroughItsModuleAndRefusesWithoutIt) {
    LoadedDesktopIcons loaded("org.nemo.desktop");
    EXPECT_TRUE(loaded.setHidden(true));
    EXPECT_TRUE(loaded.hidden());
    EXPECT_EQ(childReads("org.nemo.desktop"), "false");

    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    LoadedDesktopIcons missing("org.nemo.desktop", "/nonexistent/libquinble-desktop.so");
    EXPECT_FALSE(missing.hidden());
    EXPECT_FALSE(missing.setHidden(false));
    EXPECT_EQ(childReads("org.nemo.desktop"), "false");
    EXPECT_TRUE(loaded.setHidden(false));
}

TEST_F(GSettingsWorld, MissingSchemaIsUnsupportedRatherThanFatal) {
    GSettingsDesktopIcons icons("org.example.not-installed");
    EXPECT_FALSE(icons.hidden());
    EXPECT_FALSE(icons.setHidden(true));
}

TEST_F(GSettingsWorld, ARefusedWriteIsReportedAndChangesNothing) {
    // GLib picks its backend once per process, so a fresh child takes the one that refuses every write.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("GSETTINGS_BACKEND", "null");
            GSettingsDesktopIcons icons("org.mate.background");
            const bool refused = !icons.setHidden(true) && !icons.hidden();
            std::_Exit(refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
