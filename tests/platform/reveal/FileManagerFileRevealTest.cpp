/*
 * Checks that FileManagerFileReveal asks the desktop's file manager over D-Bus to show an item,
 * and opens the containing folder when there is none to ask. The file manager is a mock on a
 * private session bus, and the links that would be opened are collected by a fake. With a bus the
 * outcome comes later through the event loop, so the tests wait for it.
 */
#include "platform/reveal/FileManagerFileReveal.h"
#include "support/DBusMockReplies.h"
#include "support/FakeLinkOpener.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kService = "org.freedesktop.FileManager1";
const QString kPath = "/org/freedesktop/FileManager1";

// The reveal on a private session bus, with or without a file manager on it.
class FileManagerFileRevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.start());
        reveal = std::make_unique<FileManagerFileReveal>(bus.connection(), links);
    }
    // Left out of SetUp so that a test can also run without a file manager. ShowItems takes a list
    // of URIs and a startup id.
    void startFileManager() {
        ASSERT_TRUE(bus.startMock(kService, kPath, kService));
        bus.mockCall(kService, kPath, "AddMethod", {kService, "ShowItems", "ass", "", ""});
    }
    QList<QVariantList> shown() {
        return DBusMockReplies::methodCalls(bus.mockCall(kService, kPath, "GetMethodCalls", {"ShowItems"}));
    }

    PrivateBus bus{PrivateBus::Role::session};
    FakeLinkOpener links;
    // Declared last and so destroyed first, while the bus and the link opener still exist.
    std::unique_ptr<FileManagerFileReveal> reveal;
};

} // namespace

TEST_F(FileManagerFileRevealTest, AFileManagerShowsTheItemAndNothingIsOpened) {
    startFileManager();
    const QString path = "/tmp/shelf dir/report #1 ü.pdf";
    reveal->reveal(QUrl::fromLocalFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown().isEmpty(); }, 20000));
    const QVariantList arguments = shown().first();
    ASSERT_EQ(arguments.size(), 2);
    const QStringList uris = arguments[0].toStringList();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(QUrl(uris[0]).toLocalFile(), path);
    // The URI must be percent-encoded: a bare # would start a fragment and cut the name short, and
    // ü is written as its two UTF-8 bytes, C3 BC.
    EXPECT_EQ(uris[0], "file:///tmp/shelf%20dir/report%20%231%20%C3%BC.pdf");
    EXPECT_EQ(arguments[1].toString(), "");
    // Gives a wrongly added fallback time to show up before the list is checked.
    QTest::qWait(100);
    EXPECT_TRUE(links.opened.isEmpty());
}

TEST_F(FileManagerFileRevealTest, WithoutAFileManagerOnlyTheFolderOpens) {
    QTemporaryDir dir;
    const QString file = dir.filePath("run-me.sh");
    reveal->reveal(QUrl::fromLocalFile(file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !links.opened.isEmpty(); }, 20000));
    // The folder is opened and not the file, since opening a script like this one could run it.
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    // Nothing but local files is revealed.
    links.opened.clear();
    reveal->reveal(QUrl("https://example.com/a"));
    QTest::qWait(200);
    EXPECT_TRUE(links.opened.isEmpty());
}

TEST(FileManagerFileReveal, WithoutASessionBusTheFolderOpensAtOnce) {
    FakeLinkOpener links;
    // No connection was registered under this name, so it is a disconnected one. With no call to
    // wait for, the folder must be opened before reveal returns, and the check below runs no event
    // loop.
    FileManagerFileReveal reveal(QDBusConnection(QStringLiteral("no-bus")), links);
    reveal.reveal(QUrl::fromLocalFile("/home/user/Downloads/a.zip"));
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl::fromLocalFile("/home/user/Downloads")});
}
