/*
 * Checks the cache that keeps a device's last known battery level and lends it back while the
 * device reports none. remember writes a level as JSON into the settings under an address key and
 * a name key, load and save convert between that JSON and entries, and fill answers for silent
 * devices. The fixture supplies in-memory settings and a clock that reads its now member, so a
 * test ages entries by changing now. Bad data is handled at two depths: a wrongly shaped entry
 * empties the whole cache, while an impossible value drops only its own entry.
 */
#include "tools/system/DeviceBatteryCache.h"
#include "core/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

BatteryDevice device(const QString& name, std::optional<int> percent, std::optional<QString> address = {},
                     int rank = 3) {
    BatteryDevice d;
    d.id = name;
    d.name = name;
    d.percent = percent;
    d.address = address;
    d.kind = DeviceKind::mouse;
    d.sourceRank = rank;
    d.presence = DevicePresence::paired;
    return d;
}

class CacheTest : public ::testing::Test {
protected:
    // Reads the raw JSON without going through load, so a test sees what was really written. A
    // missing key gives an empty object, because parsing an empty byte array yields a null
    // document.
    QJsonObject stored() const {
        return QJsonDocument::fromJson(defaults->data(DeviceBatteryCache::kKey).value_or(QByteArray()))
            .object();
    }

    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    double now = 1'700'000'000;
    // Must stay below defaults, since members are built in declaration order and this one binds to
    // it. The lambda reads now on each call instead of copying it.
    DeviceBatteryCache cache{*defaults, [this] { return now; }};
};

} // namespace

// Only a full address of twelve hex digits gives an address key, so aa:bb:cc leaves just the name.
// Names are lowercased and lose spaces and punctuation; a name with nothing left gives no key at
// all.
TEST_F(CacheTest, KeysFromAFullAddressAndTheName) {
    EXPECT_EQ(DeviceBatteryCache::keys(device("Ann’s Mouse", 5, "AA:BB:CC:DD:EE:FF")),
              (QStringList{"addr-aabbccddeeff", "name-annsmouse"}));
    EXPECT_EQ(DeviceBatteryCache::keys(device("Mouse", 5, "aa:bb:cc")), QStringList{"name-mouse"});
    EXPECT_TRUE(DeviceBatteryCache::keys(device("’", 5)).isEmpty());
}

TEST_F(CacheTest, RemembersFreshLevelsAndFillsSilentDevicesWithTheirAge) {
    // The mouse is stored twice, once for each key. Keys has no level and the 120 of Odd is out of
    // range, so neither is stored.
    cache.remember(
        {device("Mouse", 61, "aa:bb:cc:dd:ee:ff"), device("Keys", std::nullopt), device("Odd", 120)});
    const QJsonObject saved = stored();
    EXPECT_EQ(saved.keys(), (QStringList{"addr-aabbccddeeff", "name-mouse"}));
    EXPECT_EQ(saved.value("name-mouse").toObject().value("kind").toString(), "mouse");
    EXPECT_EQ(saved.value("name-mouse").toObject().value("updatedAt").toDouble(), now);

    const struct {
        double later;
        std::optional<QString> detail;
    } ages[] = {
        {30, "Last seen just now"},
        {5 * 60, "Last seen 5m ago"},
        {3 * 86400, "Last seen 3d ago"},
        {DeviceBatteryCache::kMaxAgeSeconds, "Last seen recently"},
        {DeviceBatteryCache::kMaxAgeSeconds + 1, std::nullopt},
    };
    const double seen = now;
    // The age limit is inclusive: at exactly kMaxAgeSeconds the entry still fills, one second
    // later it does not.
    for (const auto& age : ages) {
        now = seen + age.later;
        // Keys reports 40 itself and so is not in the result. The mouse has no address this time
        // and is found by its name key.
        const QList<BatteryDevice> filled = cache.fill({device("Mouse", std::nullopt), device("Keys", 40)});
        if (!age.detail) {
            EXPECT_TRUE(filled.isEmpty()) << age.later;
            continue;
        }
        ASSERT_EQ(filled.size(), 1);
        EXPECT_EQ(filled[0].percent, 61);
        EXPECT_EQ(filled[0].detail, age.detail);
        // Raised from 3 to 4, which puts a cached level behind live ones in a merge, where the
        // lower rank wins.
        EXPECT_EQ(filled[0].sourceRank, 4);
        EXPECT_EQ(filled[0].presence, DevicePresence::paired) << "keeps the device's own presence";
    }
}

// The two entries hold different levels, so the result shows which key was used: 10 through the
// address, 90 through the name. The rank becomes the larger of the device's own and 4, so 3 turns
// into 4 and 6 stays.
TEST_F(CacheTest, TheAddressEntryWinsAndRanksAreRaisedToFour) {
    DeviceBatteryCache::Entries entries;
    entries.insert("addr-aabbccddeeff", {"Mouse", 10, false, "mouse", QString("aabbccddeeff"), now});
    entries.insert("name-mouse", {"Mouse", 90, true, "mouse", std::nullopt, now});
    cache.save(entries);
    EXPECT_EQ(cache.load(), entries);
    const QList<BatteryDevice> filled = cache.fill(
        {device("Mouse", std::nullopt, "aa:bb:cc:dd:ee:ff", 3), device("Mouse", std::nullopt, {}, 6)});
    ASSERT_EQ(filled.size(), 2);
    EXPECT_EQ(filled[0].percent, 10);
    EXPECT_EQ(filled[0].sourceRank, 4);
    EXPECT_EQ(filled[1].percent, 90);
    EXPECT_TRUE(filled[1].charging);
    EXPECT_EQ(filled[1].sourceRank, 6);
}

TEST_F(CacheTest, SavingPrunesOldEntriesAndRememberingNothingWritesNothing) {
    DeviceBatteryCache::Entries entries;
    entries.insert("name-old",
                   {"Old", 10, false, "mouse", std::nullopt, now - DeviceBatteryCache::kMaxAgeSeconds - 1});
    entries.insert("name-edge",
                   {"Edge", 10, false, "mouse", std::nullopt, now - DeviceBatteryCache::kMaxAgeSeconds});
    cache.save(entries);
    EXPECT_EQ(stored().keys(), QStringList{"name-edge"});

    // With the key removed first, its absence afterwards proves that remember wrote nothing, not
    // even an empty object.
    defaults->remove(DeviceBatteryCache::kKey);
    cache.remember({device("Mouse", std::nullopt)});
    EXPECT_FALSE(defaults->contains(DeviceBatteryCache::kKey));
}

// The samples hold a fractional percent, a missing charging field, an address that is a number and
// an array at the top level. One such entry is enough to make load return nothing.
TEST_F(CacheTest, AnUndecodableSettingIsAnEmptyCacheUntilOverwritten) {
    const QByteArray bad[] = {
        "not json",
        R"({"name-mouse": {"name": "Mouse", "percent": 50.5, "charging": false, "kind": "mouse", "updatedAt": 1}})",
        R"({"name-mouse": {"name": "Mouse", "percent": 50, "kind": "mouse", "updatedAt": 1}})",
        R"({"name-mouse": {"name": "Mouse", "percent": 50, "charging": false, "kind": "mouse", "updatedAt": 1,
            "address": 5}})",
        R"([1, 2])",
    };
    for (const QByteArray& data : bad) {
        defaults->setData(DeviceBatteryCache::kKey, data);
        EXPECT_TRUE(cache.load().isEmpty()) << data.constData();
    }
    cache.remember({device("Mouse", 50)});
    EXPECT_EQ(cache.load().size(), 1);
}

// An edited cache: a level no device reports, or a reading from the future that would never expire,
// is dropped on its own; the other entries stay.
TEST_F(CacheTest, LevelsOutOfRangeAndFutureReadingsAreDropped) {
    // Both parameters are doubles so that a row can hold values such as 1e300, which no int can.
    const auto entry = [](double percent, double updatedAt) {
        return QJsonObject{{"name", "Mouse"},
                           {"percent", percent},
                           {"charging", false},
                           {"kind", "mouse"},
                           {"updatedAt", updatedAt}};
    };
    const QJsonObject edited{
        {"name-over", entry(255, now)},        {"name-under", entry(-40, now)},
        {"name-huge", entry(1e300, now)},      {"name-future", entry(50, now + 60)},
        {"name-farfuture", entry(50, 1e300)},  {"name-empty", entry(0, now)},
        {"name-full", entry(100, now - 3600)},
    };
    defaults->setData(DeviceBatteryCache::kKey, QJsonDocument(edited).toJson());
    QStringList kept = cache.load().keys();
    // The comparison depends on order, so the loaded keys are sorted. The keys of the QJsonObject
    // at the end come sorted already.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"name-empty", "name-full"}));
    for (const char* name : {"Over", "Under", "Huge", "Future", "Farfuture"})
        EXPECT_TRUE(cache.fill({device(name, std::nullopt)}).isEmpty()) << name;
    const QList<BatteryDevice> full = cache.fill({device("Full", std::nullopt)});
    ASSERT_EQ(full.size(), 1);
    EXPECT_EQ(full[0].percent, 100);
    EXPECT_EQ(full[0].detail, "Last seen 1h ago");

    // remember writes the loaded entries back together with the new one, so the five dropped
    // entries disappear from the settings as well.
    cache.remember({device("Keys", 40)});
    EXPECT_EQ(stored().keys(), (QStringList{"name-empty", "name-full", "name-keys"}));
}
