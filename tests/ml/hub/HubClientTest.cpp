/*
 * Runs HubClient against a local HTTP server and checks what ends up in the cache folder. Helpers
 * build the hub's listing JSON with checksums computed from generated bodies, a test routes those
 * answers, and fetch() turns the event loop until the client answers with a snapshot or an error.
 * Files land in a folder named by the commit, and refs/main appears once the snapshot is complete.
 * Server and cache are fixture members, so request counts and files carry over between the fetches
 * of one test, and a later route() for a target replaces the earlier one.
 */
#include "ml/hub/HubClient.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QByteArray kCommit = "0123456789abcdef0123456789abcdef01234567";
const QByteArray kListingTarget = "/api/models/org/tiny/revision/main?blobs=true";
// 50,000 bytes, so that the config is 0.2 of the selected bytes.
const QByteArray kConfig = R"({"hidden_size": 8, "pad": ")" + QByteArray(49971, 'x') + R"("})";

// The bytes are the same on each call, so the listing's checksum, the served body and the expected
// file agree. As 251 is prime, the pattern repeats after 251 bytes, with all values from 0 to 250
// in it.
QByteArray weights() {
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += char(i * 31 % 251);
    return bytes;
}

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Git hashes a header before the content: for "read me" that is "blob 7", a NUL byte and then the
// 7 bytes. The NUL is added as a char, since a string literal would end at it.
QByteArray blobId(const QByteArray& data) {
    return QCryptographicHash::hash("blob " + QByteArray::number(data.size()) + '\0' + data,
                                    QCryptographicHash::Sha1)
        .toHex();
}

// The SHA-256 of the content goes under "lfs", beside a second copy of the size; blobId is not
// computed from the data here.
QByteArray lfsEntry(const QByteArray& name, const QByteArray& data) {
    return R"({"rfilename": ")" + name + R"(", "size": )" + QByteArray::number(data.size()) +
           R"(, "blobId": "0000000000000000000000000000000000000000", "lfs": {"sha256": ")" + sha256(data) +
           R"(", "size": )" + QByteArray::number(data.size()) + "}}";
}

QByteArray smallEntry(const QByteArray& name, const QByteArray& data) {
    return R"({"rfilename": ")" + name + R"(", "size": )" + QByteArray::number(data.size()) +
           R"(, "blobId": ")" + blobId(data) + R"("})";
}

QByteArray listing(const QList<QByteArray>& entries, const QByteArray& commit = kCommit) {
    return R"({"id": "org/tiny", "sha": ")" + commit + R"(", "siblings": [)" + entries.join(", ") + "]}";
}

// Downloads are addressed by the commit from the listing, not by the branch "main", so a branch
// that moves during a fetch cannot mix files of two commits.
QByteArray fileTarget(const QByteArray& path) {
    return "/org/tiny/resolve/" + kCommit + "/" + path;
}

struct Outcome {
    HubSnapshot snapshot;
    QList<double> progress;
};

class HubClientTest : public ::testing::Test {
protected:
    // The usual repository: a config (git blob id), weights in a sub-folder (sha256) and a file the
    // patterns leave out.
    void serveRepository() {
        m_server.route(kListingTarget, {200, listing({smallEntry("config.json", kConfig),
                                                      lfsEntry("weights/model.safetensors", weights()),
                                                      smallEntry("README.md", "read me")})});
        m_server.route(fileTarget("config.json"), {200, kConfig});
        m_server.route(fileTarget("weights/model.safetensors"), {200, weights()});
        m_server.route(fileTarget("README.md"), {200, "read me"});
    }

    // Turns the callback interface into a plain call. The callbacks write into locals of this
    // function, so it stays here until the answer has come or 60 seconds are over; the default
    // stall timeout of 20 seconds leaves the client room to report a stall itself.
    Outcome fetch(const QString& repository = QStringLiteral("org/tiny"), QUrl endpoint = {},
                  std::chrono::milliseconds stallTimeout = std::chrono::seconds(20)) {
        // A default argument cannot name a member such as m_server, so an empty URL stands for the
        // local server.
        if (endpoint.isEmpty())
            endpoint = QUrl(m_server.baseURL());
        HubClient client(endpoint, m_cache.path(), stallTimeout);
        Outcome outcome;
        std::optional<HubSnapshot> answer;
        client.snapshot(
            repository, QStringLiteral("main"), {QStringLiteral("*.json"), QStringLiteral("*.safetensors")},
            [&outcome](double fraction) { outcome.progress << fraction; },
            [&answer](HubSnapshot snapshot) { answer = std::move(snapshot); });
        QElapsedTimer elapsed;
        elapsed.start();
        // Network replies are delivered by this thread's event loop, so sleeping here would block
        // the client. An answer given already inside snapshot() skips the loop.
        while (!answer && elapsed.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(answer.has_value()) << "the fetch never answered";
        // Without an answer the callers still get a snapshot carrying an error text, so a test
        // fails in its own checks and does not read an empty optional.
        outcome.snapshot = answer.value_or(HubSnapshot{{}, QStringLiteral("no answer")});
        return outcome;
    }

    // The slash of "org/tiny" becomes two dashes, which keeps a repository in a single folder with
    // one sub-folder per commit.
    QString snapshotFolder() const { return m_cache.filePath(QStringLiteral("org--tiny/") + kCommit); }

    // Every file under the cache, temporaries included.
    QStringList cachedFiles() const {
        QStringList files;
        // Hidden files are asked for because a temporary with a leading dot would otherwise go
        // unnoticed. The iterator promises no order, hence the sort before lists are compared.
        QDirIterator it(m_cache.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(m_cache.path()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // A file that cannot be opened reads as empty, so comparing it with a body that has content
    // fails without a separate existence check.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    LocalHttpServer m_server;
    QTemporaryDir m_cache;
};

TEST_F(HubClientTest, FetchesTheSelectedFilesWithProgressAndSkipsThemOnceComplete) {
    serveRepository();
    const Outcome first = fetch();
    ASSERT_TRUE(first.snapshot.ok()) << first.snapshot.error.toStdString();
    EXPECT_EQ(first.snapshot.folder, snapshotFolder());
    EXPECT_EQ(read(snapshotFolder() + "/config.json"), kConfig);
    EXPECT_EQ(read(snapshotFolder() + "/weights/model.safetensors"), weights());
    // In Qt's permission flags the mask 0x0077 covers read, write and execute for the group and
    // for others.
    EXPECT_EQ(QFileInfo(snapshotFolder() + "/weights/model.safetensors").permissions() & 0x0077, 0)
        << "the files stay the user's own";
    EXPECT_EQ(m_server.requestCount(fileTarget("README.md")), 0) << "unmatched files are not fetched";
    EXPECT_EQ(cachedFiles(), QStringList({"org--tiny/" + kCommit + "/config.json",
                                          "org--tiny/" + kCommit + "/weights/model.safetensors",
                                          QStringLiteral("org--tiny/refs/main")}));
    EXPECT_TRUE(read(m_cache.filePath("org--tiny/refs/main")).startsWith(kCommit + "\n"));

    // The progress check below needs this exact size: 27 bytes before the padding, 49,971 of
    // padding and 2 after it. With 200,000 bytes of weights the total is 250,000, so the finished
    // config stands at 0.2; README.md is not in the total.
    ASSERT_EQ(kConfig.size(), 50000);
    EXPECT_EQ(first.progress.first(), 0.0);
    EXPECT_TRUE(first.progress.contains(50000.0 / 250000.0)) << "bytes over the selected files' total";
    EXPECT_EQ(first.progress.last(), 1.0);
    // Strictly greater: reporting the same fraction twice fails as well as going backwards.
    for (qsizetype i = 1; i < first.progress.size(); ++i)
        EXPECT_GT(first.progress[i], first.progress[i - 1]);

    const Outcome second = fetch();
    ASSERT_TRUE(second.snapshot.ok()) << second.snapshot.error.toStdString();
    EXPECT_EQ(m_server.requestCount(fileTarget("weights/model.safetensors")), 1)
        << "complete files are skipped";
    // The listing is asked for again although the files are complete, because "main" may point to
    // another commit by then. The server counts requests over both fetches.
    EXPECT_EQ(m_server.requestCount(kListingTarget), 2);
    EXPECT_EQ(second.progress.last(), 1.0);
}

TEST_F(HubClientTest, FailedTransfersLeaveNoFileAndTheNextCallFetchesAgain) {
    struct Case {
        const char* name;
        LocalHttpServer::Answer weightsAnswer;
        const char* error;
    };
    const QByteArray body = weights();
    // The faults differ in what can reveal them. The drop ends after 100,000 of 200,000 bytes; the
    // changed byte 1000 goes from 127 to 63 at equal length, so the hash alone shows it; "tail"
    // makes 200,004 bytes where 200,000 are listed.
    const Case cases[] = {
        {"missing file", {404, "{}"}, "HTTP 404"},
        {"dropped mid-body", {200, body, {}, body.size() / 2}, "model.safetensors"},
        {"bad checksum", {200, QByteArray(body).replace(1000, 1, "?")}, "checksum"},
        {"larger than listed", {200, body + "tail"}, "larger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir cache;
        // Each case needs an empty cache, as the retry of the case before left a complete snapshot
        // behind. The old folder moves into the local variable and is deleted at the end of the
        // iteration.
        m_cache.swap(cache);
        serveRepository();
        // This must follow serveRepository(), which routes the intact weights to the same target.
        m_server.route(fileTarget("weights/model.safetensors"), c.weightsAnswer);
        const Outcome failed = fetch();
        EXPECT_FALSE(failed.snapshot.ok());
        EXPECT_TRUE(failed.snapshot.error.contains(QLatin1String(c.error)))
            << failed.snapshot.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(snapshotFolder() + "/weights/model.safetensors"));
        EXPECT_FALSE(QFileInfo::exists(m_cache.filePath("org--tiny/refs/main")))
            << "no ref to a partial snapshot";
        // The config had arrived whole and stays: one failed file does not undo the finished ones.
        EXPECT_EQ(cachedFiles(), QStringList({"org--tiny/" + kCommit + "/config.json"}))
            << "no temporary is left";

        m_server.route(fileTarget("weights/model.safetensors"), {200, body});
        const Outcome retried = fetch();
        ASSERT_TRUE(retried.snapshot.ok()) << retried.snapshot.error.toStdString();
        EXPECT_EQ(read(snapshotFolder() + "/weights/model.safetensors"), body);
    }
}

// A hub that stops sending: the fetch gives up after the stall timeout and says it timed out.
TEST_F(HubClientTest, AStalledTransferSaysItTimedOut) {
    serveRepository();
    const QByteArray body = weights();
    // The server sends 1,024 bytes and then holds the rest with the connection open, so the client
    // sees neither an end nor an error and has to rely on its timer. The 500 ms passed below show
    // up as "0.5 s" in the message.
    m_server.route(fileTarget("weights/model.safetensors"), {200, body, {}, -1, 1024});
    const Outcome stalled = fetch(QStringLiteral("org/tiny"), {}, std::chrono::milliseconds(500));
    m_server.releaseHeld();
    EXPECT_FALSE(stalled.snapshot.ok());
    EXPECT_EQ(stalled.snapshot.error.toStdString(),
              "Downloading \"weights/model.safetensors\" failed: timed out after 0.5 s without data from the "
              "model hub");
    EXPECT_EQ(cachedFiles(), QStringList({"org--tiny/" + kCommit + "/config.json"}))
        << "no temporary is left";
}

TEST_F(HubClientTest, RefusesHostileNamesAndAddresses) {
    struct Case {
        const char* name;
        QByteArray listingBody;
        QString repository;
        const char* error;
    };
    const QString repo = QStringLiteral("org/tiny");
    // The raw strings keep their backslashes for the JSON parser: a\\..\\evil.json arrives with
    // single backslashes, \n as a real line break. "a.json/" and the empty name match neither
    // pattern, so names are judged even if no pattern selects them. The last three cases fail on
    // the identifier and need no listing body.
    const Case cases[] = {
        {"absolute", listing({smallEntry("/tmp/evil.json", kConfig)}), repo, "unsafe file name"},
        {"parent", listing({smallEntry("../evil.json", kConfig)}), repo, "unsafe file name"},
        {"parent inside", listing({smallEntry("a/../../evil.json", kConfig)}), repo, "unsafe file name"},
        {"dot", listing({smallEntry("./config.json", kConfig)}), repo, "unsafe file name"},
        {"empty segment", listing({smallEntry("a//config.json", kConfig)}), repo, "unsafe file name"},
        {"trailing slash", listing({smallEntry("a.json/", kConfig)}), repo, "unsafe file name"},
        {"backslash", listing({smallEntry(R"(a\\..\\evil.json)", kConfig)}), repo, "unsafe file name"},
        {"NUL", listing({smallEntry(R"(a\u0000.json)", kConfig)}), repo, "unsafe file name"},
        {"line break", listing({smallEntry(R"(config.json\n5\tb.json)", kConfig)}), repo, "unsafe file name"},
        {"escape", listing({smallEntry(R"(a\u001b[2J.json)", kConfig)}), repo, "unsafe file name"},
        {"delete", listing({smallEntry(R"(a\u007f.json)", kConfig)}), repo, "unsafe file name"},
        {"empty", listing({smallEntry("", kConfig)}), repo, "unsafe file name"},
        {"commit as a path", listing({smallEntry("config.json", kConfig)}, "../../../tmp"), repo, "commit"},
        {"negative size",
         R"({"sha": ")" + kCommit + R"(", "siblings": [{"rfilename": "a.json", "size": -1}]})", repo, "size"},
        {"no checksum", R"({"sha": ")" + kCommit + R"(", "siblings": [{"rfilename": "a.json", "size": 1}]})",
         repo, "checksum"},
        {"not JSON", "<html>", repo, "JSON"},
        {"no slash", {}, QStringLiteral("tiny"), "Invalid repository identifier"},
        {"two slashes", {}, QStringLiteral("org/tiny/x"), "Invalid repository identifier"},
        {"parent as namespace", {}, QStringLiteral("../tiny"), "Invalid repository identifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.route(kListingTarget, {200, c.listingBody});
        const Outcome outcome = fetch(c.repository);
        EXPECT_FALSE(outcome.snapshot.ok());
        EXPECT_TRUE(outcome.snapshot.error.contains(QLatin1String(c.error)))
            << outcome.snapshot.error.toStdString();
        // An empty cache after each case also lets the cases share one folder. Just files are
        // counted, so an empty directory would not show here.
        EXPECT_EQ(cachedFiles(), QStringList()) << "nothing is written";
    }
}

TEST_F(HubClientTest, FollowsRedirectsOnlyToAllowedAddresses) {
    serveRepository();
    m_server.route(fileTarget("weights/model.safetensors"), {302, {}, "/cdn/weights"});
    m_server.route("/cdn/weights", {200, weights()});
    const Outcome followed = fetch();
    ASSERT_TRUE(followed.snapshot.ok()) << followed.snapshot.error.toStdString();
    EXPECT_EQ(read(snapshotFolder() + "/weights/model.safetensors"), weights());

    QTemporaryDir cache;
    // With the earlier cache the weights would count as complete and the redirect would not be
    // requested at all.
    m_cache.swap(cache);
    m_server.redirect(fileTarget("weights/model.safetensors"), "/loop");
    // The target points to itself, so the fetch ends only if the client limits or detects repeated
    // redirects.
    m_server.redirect("/loop", "/loop");
    const Outcome looped = fetch();
    EXPECT_FALSE(looped.snapshot.ok());
    EXPECT_TRUE(looped.snapshot.error.contains(QLatin1String("redirect"), Qt::CaseInsensitive))
        << looped.snapshot.error.toStdString();

    // Plain HTTP to a host that is not this machine. The failed loop left no weights in the cache,
    // so this fetch has to request them and meets the redirect.
    m_server.redirect(fileTarget("weights/model.safetensors"), "http://192.0.2.1/weights");
    const Outcome refused = fetch();
    EXPECT_FALSE(refused.snapshot.ok());
    EXPECT_TRUE(refused.snapshot.error.contains(QLatin1String("refused address")))
        << refused.snapshot.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(snapshotFolder() + "/weights/model.safetensors"));

    struct Endpoint {
        const char* url;
        bool allowed;
    };
    // HTTPS is accepted for the hosts listed, plain HTTP just for the loopback names and
    // addresses, IPv6 included. Other schemes are refused even on loopback, and "not a url" has no
    // scheme at all.
    const Endpoint endpoints[] = {{"https://huggingface.co", true}, {"https://hub.example/mirror/", true},
                                  {"http://127.0.0.1:8080", true},  {"http://localhost", true},
                                  {"http://[::1]:9", true},         {"http://huggingface.co", false},
                                  {"http://192.0.2.1", false},      {"ftp://127.0.0.1", false},
                                  {"file:///tmp", false},           {"not a url", false}};
    for (const Endpoint& e : endpoints)
        EXPECT_EQ(HubClient::isAllowedEndpoint(QUrl(QString::fromLatin1(e.url))), e.allowed) << e.url;
    const Outcome plain = fetch(QStringLiteral("org/tiny"), QUrl(QStringLiteral("http://192.0.2.1/")));
    EXPECT_FALSE(plain.snapshot.ok());
    EXPECT_TRUE(plain.snapshot.error.contains(QLatin1String("HTTPS"))) << plain.snapshot.error.toStdString();
}

TEST_F(HubClientTest, AnswersACompleteCachedSnapshotWhenTheListingFails) {
    // The same 503 is served twice in this test: first with nothing to fall back on, later with a
    // complete snapshot in the cache.
    m_server.route(kListingTarget, {503, "{}"});
    const Outcome empty = fetch();
    EXPECT_FALSE(empty.snapshot.ok()) << "nothing cached yet";
    EXPECT_TRUE(empty.snapshot.error.contains(QLatin1String("HTTP 503")))
        << empty.snapshot.error.toStdString();

    serveRepository();
    ASSERT_TRUE(fetch().snapshot.ok());
    m_server.route(kListingTarget, {503, "{}"});
    const Outcome offline = fetch();
    ASSERT_TRUE(offline.snapshot.ok()) << offline.snapshot.error.toStdString();
    EXPECT_EQ(offline.snapshot.folder, snapshotFolder());

    // refs/main still names the commit after this, so the client has to check that the files are
    // present and not trust the ref alone.
    QFile::remove(snapshotFolder() + "/weights/model.safetensors");
    EXPECT_FALSE(fetch().snapshot.ok()) << "a snapshot missing a file is not answered";
}

} // namespace
