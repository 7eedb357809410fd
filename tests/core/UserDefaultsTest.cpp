#include "core/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ReaderCase {
    const char* name;
    std::optional<UserDefaults::Value> stored;
    bool boolResult;     // asked with default true
    double doubleResult; // asked with default -7.5
    qint64 intResult;    // asked with default -7
};

} // namespace

TEST(DefaultsReaders, ConversionTable) {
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
        auto defaults = UserDefaults::inMemory();
        if (c.stored)
            defaults->setValue("k", *c.stored);
        EXPECT_EQ(defaultsBool(*defaults, "k", true), c.boolResult) << c.name;
        EXPECT_EQ(defaultsDouble(*defaults, "k", -7.5), c.doubleResult) << c.name;
        EXPECT_EQ(defaultsInt(*defaults, "k", -7), c.intResult) << c.name;
    }
}

TEST(DefaultsReaders, AbsentBoolGivesEitherDefault) {
    auto defaults = UserDefaults::inMemory();
    EXPECT_TRUE(defaultsBool(*defaults, "missing", true));
    EXPECT_FALSE(defaultsBool(*defaults, "missing", false));
}

TEST(UserDefaults, TypesSurviveTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("nested/settings.json");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    {
        auto defaults = UserDefaults::atPath(path);
        defaults->setBool("b", true);
        defaults->setInteger("i", 80);
        defaults->setDouble("d", 80.0);
        defaults->setString("s", "Grüße ⌃⌥");
        defaults->setData("data", QByteArray("\x00\xff{}", 4));
        defaults->setDate("date", when);
        defaults->setInteger("gone", 1);
        defaults->remove("gone");
    }
    auto reread = UserDefaults::atPath(path);
    EXPECT_EQ(reread->value("b"), UserDefaults::Value(true));
    EXPECT_EQ(reread->value("i"), UserDefaults::Value(qint64(80)));
    EXPECT_EQ(reread->value("d"), UserDefaults::Value(80.0));
    EXPECT_EQ(reread->string("s"), QString("Grüße ⌃⌥"));
    EXPECT_EQ(reread->data("data"), QByteArray("\x00\xff{}", 4));
    EXPECT_EQ(reread->date("date"), when);
    EXPECT_FALSE(reread->contains("gone"));
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST(UserDefaults, CorruptFileStartsEmptyAndIsReplacedOnWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    auto defaults = UserDefaults::atPath(path);
    EXPECT_FALSE(defaults->contains("x"));
    defaults->setInteger("x", 3);
    EXPECT_EQ(UserDefaults::atPath(path)->value("x"), UserDefaults::Value(qint64(3)));
}
