/*
 * Tests the settings store from typed reads down to the bytes on disk. The reader tests use an
 * in-memory store; the others open a store on a path in a temporary folder or a small file system,
 * change values, and let a flush, the store's destruction or its own delayed write save them. They
 * then read the JSON file directly, where an entry is an object naming its type, such as {"int":
 * "3"}. The failure tests also hold a TempLogFolder, because the number of log lines is part of
 * what they check.
 */
#include "core/UserDefaults.h"
#include "core/FileLog.h"
#include "support/Eventually.h"
#include "support/SmallFileSystem.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// One stored value and what each of the three readers must make of it. The numeric defaults are
// negative and no row stores them, so a result of -7.5 or -7 shows that the reader fell back.
struct ReaderCase {
    const char* name;
    std::optional<UserDefaults::Value> stored;
    bool boolResult;     // asked with default true
    double doubleResult; // asked with default -7.5
    qint64 intResult;    // asked with default -7
};

} // namespace

TEST(DefaultsReaders, ConversionTable) {
    // A number converts only where the result is exact. 0.5 is no whole number and 1e300 is
    // outside the integer range, so both give the integer default. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so the double reader falls back while the integer reader returns
    // it unchanged. Text and data holding "1" are not parsed.
    const QList<ReaderCase> cases = {
        {"absent", std::nullopt, true, -7.5, -7},
        {"true", UserDefaults::Value(true), true, 1.0, 1},
        {"false", UserDefaults::Value(false), false, 0.0, 0},
        {"int 1", UserDefaults::Value(qint64(1)), true, 1.0, 1},
        {"int 0", UserDefaults::Value(qint64(0)), false, 0.0, 0},
        {"int 80", UserDefaults::Value(qint64(80)), true, 80.0, 80},
        {"double 0.5", UserDefaults::Value(0.5), true, 0.5, -7},
        {"double 1.0", UserDefaults::Value(1.0), true, 1.0, 1},
        {"double 3.0", UserDefaults::Value(3.0), true, 3.0, 3},
        {"text", UserDefaults::Value(QString("1")), true, -7.5, -7},
        {"data", UserDefaults::Value(QByteArray("1")), true, -7.5, -7},
        {"date", UserDefaults::Value(QDateTime::fromSecsSinceEpoch(1)), true, -7.5, -7},
        {"int beyond 2^53", UserDefaults::Value(qint64(9007199254740993LL)), true, -7.5, 9007199254740993LL},
        {"double beyond int", UserDefaults::Value(1e300), true, 1e300, -7},
    };
    for (const ReaderCase& c : cases) {
        // A new store for each row keeps the key truly absent where nothing is stored.
        auto defaults = UserDefaults::inMemory();
        if (c.stored)
            defaults->setValue("k", *c.stored);
        EXPECT_EQ(defaultsBool(*defaults, "k", true), c.boolResult) << c.name;
        EXPECT_EQ(defaultsDouble(*defaults, "k", -7.5), c.doubleResult) << c.name;
        EXPECT_EQ(defaultsInt(*defaults, "k", -7), c.intResult) << c.name;
    }
}

// Finite numbers outside the range go to the nearer end, while a value that is no usable number
// gives the default. The two extreme integers show the difference: the smallest is -2^63, exact as
// a double, and is clamped to 1; the largest is 2^63 - 1, not exact as a double, and gives the
// default 2.
TEST(DefaultsReaders, ARangedNumberStaysInItsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::optional<UserDefaults::Value> stored;
        double expected; // asked with default 2 in 1…15
    } cases[] = {
        {"absent", std::nullopt, 2},
        {"inside", UserDefaults::Value(7.5), 7.5},
        {"the ends", UserDefaults::Value(15.0), 15},
        {"whole number", UserDefaults::Value(qint64(4)), 4},
        {"above", UserDefaults::Value(1e300), 15},
        {"below", UserDefaults::Value(-1e300), 1},
        {"smallest integer", UserDefaults::Value(std::numeric_limits<qint64>::min()), 1},
        {"largest integer", UserDefaults::Value(std::numeric_limits<qint64>::max()), 2},
        {"not a number", UserDefaults::Value(nan), 2},
        {"infinity", UserDefaults::Value(inf), 2},
        {"minus infinity", UserDefaults::Value(-inf), 2},
        {"text", UserDefaults::Value(QString("5")), 2},
        {"true", UserDefaults::Value(true), 1},
    };
    for (const auto& c : cases) {
        auto defaults = UserDefaults::inMemory();
        if (c.stored)
            defaults->setValue("k", *c.stored);
        EXPECT_EQ(defaultsDoubleIn(*defaults, "k", 2, 1, 15), c.expected) << c.name;
    }
}

// The conversion table asks for booleans with default true only, so a reader that ignored its
// default would pass there.
TEST(DefaultsReaders, AbsentBoolGivesEitherDefault) {
    auto defaults = UserDefaults::inMemory();
    EXPECT_TRUE(defaultsBool(*defaults, "missing", true));
    EXPECT_FALSE(defaultsBool(*defaults, "missing", false));
}

TEST(UserDefaults, TypesSurviveTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("nested/settings.json");
    // The odd 123 ms would be lost if dates were saved in whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    {
        // No flush is called in this block: the store saves when it is destroyed at the closing
        // brace. It must also create the nested folder.
        auto defaults = UserDefaults::atPath(path);
        defaults->setBool("b", true);
        defaults->setInteger("i", 80);
        defaults->setDouble("d", 80.0);
        defaults->setString("s", "Grüße ⌃⌥");
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        defaults->setData("data", QByteArray("\x00\xff{}", 4));
        defaults->setDate("date", when);
        defaults->setInteger("gone", 1);
        defaults->remove("gone");
    }
    auto reread = UserDefaults::atPath(path);
    EXPECT_EQ(reread->value("b"), UserDefaults::Value(true));
    // Both numbers are 80, so this and the next line check that the file keeps integer and double
    // apart.
    EXPECT_EQ(reread->value("i"), UserDefaults::Value(qint64(80)));
    EXPECT_EQ(reread->value("d"), UserDefaults::Value(80.0));
    EXPECT_EQ(reread->string("s"), QString("Grüße ⌃⌥"));
    EXPECT_EQ(reread->data("data"), QByteArray("\x00\xff{}", 4));
    EXPECT_EQ(reread->date("date"), when);
    EXPECT_FALSE(reread->contains("gone"));
    // The mask leaves just the two read bits, so the check is that neither the group nor others
    // can read the settings.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

namespace {

// A file that cannot be opened looks the same as an empty one, so callers that need real content
// must check for it.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. A failed ASSERT ends only this helper, and the calling test
// goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The log is drained first, so that counts of warnings and errors include entries still queued.
QString logText(const TempLogFolder& log) {
    FileLog::shared().drain();
    return QString::fromUtf8(readFile(log.folder() + "/quinble.log"));
}

// The filter includes folders and hidden entries, because what is set aside can itself be a
// folder.
QStringList asideFiles(const QDir& dir) {
    return dir.entryList({"settings.json.unreadable-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// A missing or malformed file gives an empty object, so a lookup in it fails the expectation
// instead of the test program.
QJsonObject savedObject(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

// A damaged file is moved aside untouched (never overwritten by the next change), the defaults apply
// and the next write gives a valid file again.
TEST(UserDefaults, DamagedFileIsSetAsideAndDefaultsApply) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool unreadable = false; // mode 000: readable anyway for root
    };
    // Valid JSON is not enough: the top level must be an object, and a file above 16 MiB is
    // refused although it would parse. An empty file counts as damaged too, not as a first start.
    // The binary row passes its length because its first byte is zero.
    QList<Case> cases = {
        {"truncated", R"({"a": {"int": "1"}, "b": {"bo)"},
        {"an array", R"([{"a": {"int": "1"}}])"},
        {"a string", R"("settings")"},
        {"binary", QByteArray("\x00\xff\xfe\x01{\x80", 6)},
        {"empty", ""},
        {"only spaces", "  \n"},
        {"over 16 MiB",
         R"({"a": {"int": "1"}, "pad": {"string": ")" + QByteArray(16 * 1024 * 1024, 'p') + R"("}})"},
    };
    // Root can read a file of mode 000, so for root this row would load normally and nothing would
    // be set aside.
    if (::geteuid() != 0)
        cases.append({"unreadable", R"({"a": {"int": "1"}})", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempLogFolder log;
        QDir().mkpath(log.folder());
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        writeFile(path, c.bytes);
        if (c.unreadable)
            QFile::setPermissions(path, QFileDevice::Permissions());

        auto defaults = UserDefaults::atPath(path);
        EXPECT_FALSE(defaults->contains("a"));
        const QStringList aside = asideFiles(QDir(dir.path()));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(
            QRegularExpression(R"(^settings\.json\.unreadable-\d{8}T\d{6}Z$)").match(aside[0]).hasMatch())
            << aside[0].toStdString();
        // The test needs read permission to compare the bytes of the copy.
        if (c.unreadable)
            QFile::setPermissions(dir.filePath(aside[0]), QFileDevice::ReadOwner);
        EXPECT_EQ(readFile(dir.filePath(aside[0])), c.bytes);
        const QString text = logText(log);
        // Setting a file aside is reported once, and the line names the copy so that the user can
        // find it.
        EXPECT_EQ(text.count("[WARNING]"), 1) << text.toStdString();
        EXPECT_TRUE(text.contains(dir.filePath(aside[0]))) << text.toStdString();

        defaults->setInteger("x", 3);
        defaults->flush();
        // Integers are saved as text, which keeps all 64 bits; a JSON number read as a double is
        // exact only up to 2^53.
        EXPECT_EQ(savedObject(path).value("x").toObject().value("int").toString(), "3");
        EXPECT_EQ(readFile(dir.filePath(aside[0])), c.bytes) << "the aside copy stays as it was";
    }
}

TEST(UserDefaults, AFolderWhereTheFileShouldBeIsSetAside) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    auto defaults = UserDefaults::atPath(path);
    const QStringList aside = asideFiles(QDir(dir.path()));
    ASSERT_EQ(aside.size(), 1);
    // The folder must be moved as a whole, with its content, rather than deleted to make room for
    // the file.
    EXPECT_TRUE(QFileInfo(dir.filePath(aside[0]) + "/inside").isDir());
    defaults->setBool("b", true);
    defaults->flush();
    EXPECT_TRUE(savedObject(path).contains("b"));
}

// An earlier aside copy of the same second is never overwritten.
TEST(UserDefaults, AsideNameClashAddsANumber) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList earlier;
    // The aside name holds the time in seconds, and the clock may move on before the store loads.
    // Names for the current and the next two seconds are therefore taken in advance, so that the
    // load meets a clash in whichever of them it runs.
    for (int s = 0; s <= 2; ++s) {
        earlier << path + ".unreadable-" + now.addSecs(s).toString("yyyyMMdd'T'HHmmss'Z'");
        writeFile(earlier.last(), "earlier");
    }
    writeFile(path, "{ damaged");
    auto defaults = UserDefaults::atPath(path);
    for (const QString& file : earlier)
        EXPECT_EQ(readFile(file), "earlier");
    // Just one of the three names clashes, so one file gets the suffix, and the numbering starts
    // at 2.
    const QStringList numbered = QDir(dir.path()).entryList({"settings.json.unreadable-*-2"});
    ASSERT_EQ(numbered.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(numbered[0])), "{ damaged");
    // Loading only moves the damaged file; no new one appears until something is saved.
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Entries this version cannot decode (a newer version's types) survive its saves; a key written or
// removed here replaces them.
TEST(UserDefaults, UndecodedEntriesSurviveASave) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    // Four entries do not decode, each for its own reason: an unknown type name, a bare number
    // instead of an object, another unknown type, and an integer whose text is no number. Only "a"
    // is readable.
    writeFile(path, R"({"a": {"int": "1"}, "future": {"colour": "#ff8800"}, "plain": 5,
                        "replaced": {"set": [1]}, "dropped": {"int": "x"}})");
    {
        auto defaults = UserDefaults::atPath(path);
        EXPECT_EQ(defaults->value("a"), UserDefaults::Value(qint64(1)));
        EXPECT_FALSE(defaults->contains("future"));
        defaults->setString("replaced", "now");
        // The key has no readable value, yet removing it must also drop the raw entry, or the save
        // would bring it back.
        defaults->remove("dropped");
        defaults->setBool("b", true);
    }
    // Single entries that do not decode are no reason to treat the whole file as damaged.
    EXPECT_TRUE(asideFiles(QDir(dir.path())).isEmpty());
    const QJsonObject saved = savedObject(path);
    EXPECT_EQ(saved.value("future").toObject().value("colour").toString(), "#ff8800");
    EXPECT_EQ(saved.value("plain").toInt(), 5);
    EXPECT_EQ(saved.value("replaced").toObject().value("string").toString(), "now");
    EXPECT_FALSE(saved.contains("dropped"));
    EXPECT_TRUE(saved.value("b").toObject().value("bool").toBool());
}

// A save that cannot be written logs its reason once, keeps the values and is tried again at the
// next flush.
TEST(UserDefaults, FailedSaveLogsOnceAndKeepsTheValues) {
    // A way to make saving into the folder fail and a way to undo it. Both are called twice per
    // case, so each must work again after the other.
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> block;
        std::function<void(const QString& folder)> unblock;
    };
    QList<Case> cases = {
        {"folder is a file",
         [](const QString& folder) {
             // With a plain file in the folder's place, no path below it can be created. The saved
             // settings go with the folder, so the later save has to rebuild them from memory.
             QDir(folder).removeRecursively();
             writeFile(folder, "a file");
         },
         [](const QString& folder) {
             QFile::remove(folder);
             QDir().mkpath(folder);
         }},
    };
    if (::geteuid() != 0) // root writes into read-only folders
        cases.append({"read-only folder",
                      [](const QString& folder) {
                          // Without write permission no file can be created or renamed in the
                          // folder, even though settings.json itself stays writable.
                          QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                      },
                      [](const QString& folder) {
                          QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
                      }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempLogFolder log;
        QDir().mkpath(log.folder());
        QTemporaryDir dir;
        const QString folder = dir.filePath("Quinble");
        const QString path = folder + "/settings.json";
        auto defaults = UserDefaults::atPath(path);
        defaults->setInteger("kept", 1);
        // This first save succeeds, so the folder exists before it is blocked and the failures
        // that follow are the first ones logged.
        defaults->flush();
        c.block(folder);

        defaults->setInteger("kept", 2);
        defaults->flush();
        // The second failure has the same reason as the first, so the log must still hold one
        // ERROR line.
        defaults->setInteger("kept", 3);
        defaults->flush();
        EXPECT_EQ(defaults->value("kept"), UserDefaults::Value(qint64(3)));
        EXPECT_EQ(logText(log).count("[ERROR]"), 1) << logText(log).toStdString();

        c.unblock(folder);
        // Nothing has changed since the failed save, so this flush writes only if the store
        // remembers that values are still unsaved.
        defaults->flush();
        EXPECT_EQ(savedObject(path).value("kept").toObject().value("int").toString(), "3");

        c.block(folder);
        defaults->setInteger("kept", 4);
        defaults->flush();
        EXPECT_EQ(logText(log).count("[ERROR]"), 2) << "a success re-arms the message";
        // The folder must be usable again before the temporary folder is cleaned up, as files in a
        // read-only folder cannot be deleted.
        c.unblock(folder);
    }
}

// On a full disk the old file stays byte for byte and nothing else is left beside it; the values stay in
// memory, one ERROR line is logged per reason, and they are written once there is room, at the next
// change or at quit.
TEST(UserDefaults, FullDiskKeepsTheOldFile) {
    SmallFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: cannot mount a tmpfs here (" << disk.error().toStdString()
                     << "), so the full-disk case is not tested";
    for (const bool atQuit : {false, true}) {
        SCOPED_TRACE(atQuit ? "written at quit" : "written at the next change");
        TempLogFolder log;
        QDir().mkpath(log.folder());
        const QString path = disk.path() + "/Quinble/settings.json";
        // Both rounds share one disk, so the file of the first is removed to let the second start
        // from an empty store.
        QFile::remove(path);
        auto defaults = UserDefaults::atPath(path);
        defaults->setString("s", "before");
        defaults->flush();
        const QByteArray before = readFile(path);
        // Guards the later comparison: readFile gives empty bytes on failure, and two failed reads
        // would compare equal.
        ASSERT_FALSE(before.isEmpty());

        disk.fill();
        // The long text makes the new file much larger than the old one, so it cannot fit in the
        // space the old one takes up.
        const QString longer(4000, 'x');
        defaults->setString("s", longer);
        defaults->flush();
        defaults->setInteger("i", 1);
        defaults->flush();
        EXPECT_EQ(readFile(path), before);
        // A partly written temporary file left in the folder would show up here, hidden or not.
        EXPECT_EQ(QDir(disk.path() + "/Quinble").entryList(QDir::Files | QDir::Hidden),
                  QStringList{"settings.json"});
        EXPECT_EQ(defaults->string("s"), longer);
        const QString text = logText(log);
        EXPECT_EQ(text.count("[ERROR]"), 1) << text.toStdString();
        EXPECT_TRUE(text.contains("No space left on device")) << text.toStdString();

        disk.free();
        if (atQuit) {
            // Destroying the store is the quit case: it must write the pending values without a
            // further change or flush, so "i" is still 1. The other branch saves through a new
            // change, which makes it 2.
            defaults.reset();
        } else {
            defaults->setInteger("i", 2);
            defaults->flush();
        }
        const QJsonObject saved = savedObject(path);
        EXPECT_EQ(saved.value("s").toObject().value("string").toString(), longer);
        EXPECT_EQ(saved.value("i").toObject().value("int").toString(), atQuit ? "1" : "2");
    }
}

// A burst of changes is visible at once and reaches the disk in a few writes, the last value last.
TEST(UserDefaults, BurstOfChangesIsCoalesced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    auto defaults = UserDefaults::atPath(path);
    // Non-blocking, so that the read loop at the end stops once the queued events are used up
    // instead of waiting for more.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch is on the folder, because a save replaces settings.json by a rename, which shows
    // here as IN_MOVED_TO. A watch on the file itself would stay with the replaced one.
    ASSERT_GE(::inotify_add_watch(watch, dir.path().toLocal8Bit().constData(), IN_MOVED_TO | IN_CLOSE_WRITE),
              0);

    QElapsedTimer elapsed;
    elapsed.start();
    int changes = 0;
    while (elapsed.elapsed() < 600) {
        defaults->setString("calc.lines", QString::number(++changes));
        EXPECT_EQ(defaults->string("calc.lines"), QString::number(changes));
        QThread::msleep(2);
    }
    const qint64 burstMs = elapsed.elapsed();
    // No flush is called, so the last value must reach the disk through the store's own delayed
    // write.
    EXPECT_TRUE(eventually(
        [&] {
            return savedObject(path).value("calc.lines").toObject().value("string") ==
                   QString::number(changes);
        },
        std::chrono::seconds(2)));

    int commits = 0;
    char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        // One read can return several events of different sizes. Each is a fixed header followed
        // by len bytes of name, so the pointer moves on by both. Only renames onto settings.json
        // count as saves.
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if ((event->mask & IN_MOVED_TO) && event->len && QByteArray(event->name) == "settings.json")
                ++commits;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_GE(commits, 1);
    // One write at the start of the burst, then at most one per 200 ms, and the last one after it.
    EXPECT_LE(commits, 2 + burstMs / 200) << changes << " changes";
}
