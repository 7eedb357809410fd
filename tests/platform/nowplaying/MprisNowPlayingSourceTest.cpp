/*
 * Tests how the source picks one media player on the D-Bus session bus, reads it and sends it
 * commands. Each test has a private bus with mock players whose properties it sets. A reading
 * arrives through a callback as one string of fields, empty when there is nothing to show. The
 * pick made by one reading carries over to the next one and decides where commands go, so the
 * order of status changes, readings and commands matters.
 */
#include "platform/nowplaying/MprisNowPlayingSource.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kPath = "/org/mpris/MediaPlayer2";
const QString kPlayer = "org.mpris.MediaPlayer2.Player";

// The source separates its fields with the character 0x1F, so expected readings are put together
// the same way.
QString joined(const QStringList& fields) {
    return fields.join(QChar(0x1F));
}

// A player that takes every call and never answers.
class SilentPlayer : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt that the message has been dealt with, so Qt sends no error reply of
    // its own and the caller is left waiting until its timeout.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

class MprisNowPlayingSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.start());
        source = std::make_unique<MprisNowPlayingSource>(bus.connection());
    }

    void addPlayer(const QString& name, const QString& status, const QVariantMap& metadata = {}) {
        const QString busName = "org.mpris.MediaPlayer2." + name;
        ASSERT_TRUE(bus.startMock(busName, kPath, kPlayer)) << name.toStdString();
        // Without metadata the player's name doubles as its title, so title() tells which player
        // was picked.
        bus.mockCall(
            busName, kPath, "AddProperties",
            {kPlayer,
             QVariantMap{{"PlaybackStatus", status},
                         {"Metadata", metadata.isEmpty() ? QVariantMap{{"xesam:title", name}} : metadata},
                         {"Position", qlonglong(0)}}});
        // The methods take and return nothing; the mock only records that they were called, which
        // calls() reads back.
        for (const char* method : {"PlayPause", "Next", "Previous"})
            bus.mockCall(busName, kPath, "AddMethod", {kPlayer, QString(method), "", "", ""});
    }
    void setStatus(const QString& name, const QString& status) {
        bus.mockCall("org.mpris.MediaPlayer2." + name, kPath, "UpdateProperties",
                     {kPlayer, QVariantMap{{"PlaybackStatus", status}}});
    }
    QStringList calls(const QString& name) {
        const QDBusMessage reply = bus.mockCall("org.mpris.MediaPlayer2." + name, kPath, "GetCalls", {});
        QStringList methods;
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        // Each entry holds a time stamp, the method name and the arguments. The arguments are left
        // unread, and endStructure moves on to the next entry.
        while (!list.atEnd()) {
            quint64 stamp = 0;
            QString method;
            list.beginStructure();
            list >> stamp >> method;
            list.endStructure();
            methods.append(method);
        }
        list.endArray();
        return methods;
    }
    std::optional<QString> reading() {
        // The outer optional tells whether the callback has run, the inner one is its answer. Both
        // a missing answer and an answer without a value come out as nullopt, but the missing one
        // also fails the test.
        std::optional<std::optional<QString>> result;
        source->read([&](std::optional<QString> output) { result = output; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        return result.value_or(std::nullopt);
    }
    QString title() {
        const std::optional<QString> output = reading();
        // The title is the second field. An empty reading gives an empty title, which stands for
        // no player picked.
        return output && !output->isEmpty() ? output->split(QChar(0x1F)).value(1) : QString();
    }

    // Declared before the source so that it is destroyed after it; the source uses a connection to
    // this bus.
    PrivateBus bus{PrivateBus::Role::session};
    std::unique_ptr<MprisNowPlayingSource> source;
};

} // namespace

TEST_F(MprisNowPlayingSourceTest, ReadsTheSixFieldsOfThePlayingPlayer) {
    EXPECT_TRUE(source->connect());
    EXPECT_EQ(reading(), QString()); // no player at all
    addPlayer("music", "Playing",
              {{"xesam:title", QString("Two") + QChar(0x1F) + "Parts"},
               {"xesam:artist", QStringList{"Ann", "Bo"}},
               {"xesam:album", "Live"},
               {"mpris:length", qlonglong(245500000)}});
    bus.mockCall("org.mpris.MediaPlayer2.music", kPath, "UpdateProperties",
                 {kPlayer, QVariantMap{{"Position", qlonglong(12000000)}}});
    // Times arrive in microseconds and are shown in seconds: 245500000 becomes 245.5 and 12000000
    // becomes 12. The separator inside the title has turned into a space; left in, it would have
    // split the title and made seven fields.
    EXPECT_EQ(reading(), joined({"Playing", "Two Parts", "Ann, Bo", "Live", "245.5", "12"}));
    setStatus("music", "Stopped");
    EXPECT_EQ(reading(), QString());
}

// Any program on the bus can be a player: whatever it sends reaches the panel as one line of at most
// 300 characters per field, from at most 16 artists.
TEST_F(MprisNowPlayingSourceTest, OversizedPlayerDataIsCutToOneShortLine) {
    // Big enough to need cutting; small enough for the mock player to send within the source's call
    // timeout on a loaded machine.
    const QString huge(1024 * 1024, u'x');
    QStringList artists;
    // Each name ends in a line break, so the artists put both the limit on their number and the
    // one-line rule to the test.
    for (int i = 0; i < 10000; ++i)
        artists << QString("Artist %1\n").arg(i);
    addPlayer("flood", "Playing",
              {{"xesam:title", "First line\nsecond\tline\r" + huge},
               {"xesam:artist", artists},
               {"xesam:album", QChar(QChar::LineSeparator) + huge},
               {"mpris:length", qlonglong(1000000)}});
    const std::optional<QString> output = reading();
    ASSERT_TRUE(output);
    const QStringList fields = output->split(QChar(0x1F));
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields[0], "Playing");
    // The line feed, tab and carriage return become one space each. The opening words take 23
    // characters, which leaves 277 of the long run within the 300.
    EXPECT_EQ(fields[1], ("First line second line " + huge).left(300));
    // Sixteen of these names come to 180 characters with their separators, so here it is the
    // number of artists that is limited, not the length.
    EXPECT_EQ(fields[2], artists.mid(0, 16).join(", ").replace('\n', ' '));
    EXPECT_EQ(fields[3], (' ' + huge).left(300));
    EXPECT_EQ(fields[4], "1");
}

TEST_F(MprisNowPlayingSourceTest, PicksAmongTwoPlayers) {
    addPlayer("first", "Playing");
    addPlayer("second", "Paused"); // connected later: the newer one
    // The rows form one sequence, and each depends on the pick before it. Both playing gives
    // "first" in the second row but "second" in the fourth. The row with both stopped clears the
    // pick, so that the last row starts afresh.
    const struct {
        const char* first;
        const char* second;
        const char* picked; // "" for none
    } steps[] = {
        {"Playing", "Paused", "first"},
        {"Playing", "Playing", "first"}, // the one picked before
        {"Paused", "Playing", "second"},
        {"Playing", "Playing", "second"}, // still the one picked before
        {"Paused", "Paused", "second"},   // last seen playing, now paused
        {"Paused", "Stopped", "first"},   // the newest paused one
        {"Stopped", "Stopped", ""},
        {"Playing", "Playing", "second"}, // nothing picked before: the newer connection
    };
    for (const auto& step : steps) {
        // Both statuses are set before a reading is taken, so no reading is made in the state
        // between them.
        setStatus("first", step.first);
        setStatus("second", step.second);
        EXPECT_EQ(title(), QString(step.picked)) << step.first << " " << step.second;
    }
}

TEST_F(MprisNowPlayingSourceTest, CommandsReachThePickedPlayerOnly) {
    EXPECT_FALSE(source->send(2)); // no reading yet, so no player
    addPlayer("first", "Paused");
    addPlayer("second", "Playing");
    // This reading makes the pick that the commands below rely on.
    ASSERT_EQ(title(), "second");
    EXPECT_TRUE(source->send(2));
    EXPECT_TRUE(source->send(4));
    EXPECT_TRUE(source->send(5));
    // A successful send does not mean that the player has recorded the call yet, so the test waits
    // for all three.
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls("second").size() == 3; }, 5000));
    // In order, the numbers 2, 4 and 5 arrive as PlayPause, Next and Previous.
    EXPECT_EQ(calls("second"), (QStringList{"PlayPause", "Next", "Previous"}));
    EXPECT_TRUE(calls("first").isEmpty());
}

TEST_F(MprisNowPlayingSourceTest, ASilentPlayerDoesNotHoldUpReadings) {
    QDBusConnection silent = QDBusConnection::connectToBus(bus.address(), "silent-player");
    ASSERT_TRUE(silent.isConnected());
    SilentPlayer player;
    ASSERT_TRUE(
        silent.registerVirtualObject(kPath, &player, QDBusConnection::VirtualObjectRegisterOption::SubPath));
    // The name is taken after the object is registered, so whoever finds this player on the bus
    // already meets the object that never answers.
    ASSERT_TRUE(silent.registerService("org.mpris.MediaPlayer2.silent"));
    addPlayer("music", "Playing");
    // Two rounds, because the silent player must hold up neither the first reading nor a later
    // one.
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(title(), "music");
        EXPECT_LT(timer.elapsed(), 3000);
    }
    // The player is a local object, so it is taken off the connection before it goes out of scope.
    silent.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus("silent-player");
}
