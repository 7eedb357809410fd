/*
 * Runs the Whisper transcriber against a small model written by a script, together with a
 * recording and its expected text, and served by a local HTTP server as the hub repository. The
 * settings point the hub client at that server, and the transcriber uses the client through the
 * speech engine. The tests cover the full cycle from download to unload, loading from the cache
 * while the listing fails, broken downloads, unusable files and a download stopped midway. Model,
 * cache and settings are made anew for each test, since several tests alter them.
 */
#include "core/UserDefaults.h"
#include "platform/models/HubClientModelHub.h"
#include "platform/models/engine/WhisperSpeechEngine.h"
#include "tools/smart-notes/WhisperTranscriber.h"

#include "support/AwaitAnswer.h"
#include "support/HubRepository.h"
#include "support/LocalHttpServer.h"
#include "support/TempLogFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <mutex>

namespace {

using Case = ModelStatus::Case;

const QString kRepository = QStringLiteral("openai/whisper-base");
const QStringList kModelFiles = {QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                                 QStringLiteral("vocab.json"), QStringLiteral("model.safetensors")};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reference's signal as the recorder writes it: float samples in a CAF file.
bool writeRecording(const QString& samplesPath, const QString& recordingPath) {
    // The samples file is bare 32-bit floats with no header, so rate and channel count have to be
    // stated below.
    const QByteArray bytes = readAll(samplesPath);
    // Zeroed first, because libsndfile also looks at the fields that are not set here.
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(recordingPath).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // With one channel a frame is one float of four bytes, so 64000 bytes make 16000 frames, which
    // is one second at this rate.
    const sf_count_t frames = bytes.size() / sf_count_t(sizeof(float));
    const bool written =
        sf_writef_float(file, reinterpret_cast<const float*>(bytes.constData()), frames) == frames;
    // sf_close comes first in the expression so that the file is closed even when the write came
    // up short; either failure makes the result false.
    return sf_close(file) == 0 && written;
}

// The local speech model end to end: a tiny model in the real layout, crafted with its reference
// transcription by numpy, served as the hub repository; the holder over the real engine and hub.
class LocalSpeechModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        QProcess python;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps numpy's OpenBLAS to a single thread, so the script does not start a pool of
        // threads beside the tests.
        environment.insert(QStringLiteral("OPENBLAS_NUM_THREADS"), QStringLiteral("1"));
        python.setProcessEnvironment(environment);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(QUINBLE_SOURCE_DIR "/tests/ml/whisper_reference.py"), m_model.path(),
                      QStringLiteral("3"), QStringLiteral("5")});
        // False both when the script exceeds four minutes and when it could not be started at all;
        // the exit code means something only after this check.
        ASSERT_TRUE(python.waitForFinished(240000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        ASSERT_TRUE(writeRecording(m_model.filePath("samples.f32"), recording()));
        // Only the listed model files are published. The samples, the recording and the expected
        // text stay in the folder for the test's own use.
        m_commit = serveHubRepository(m_server, kRepository, m_model.path(), kModelFiles);
        m_defaults->setString(QStringLiteral("notes.hubEndpoint"), m_server.baseURL());
        ASSERT_TRUE(QDir().mkpath(m_logs.folder()));
    }

    QString recording() const { return m_model.filePath("recording.caf"); }
    // The text is stored as the hex form of its UTF-8 bytes, so bytes of any value pass through
    // JSON unharmed: "206869" decodes to " hi" and is trimmed to "hi".
    QString expectedText() const {
        const nlohmann::json expected =
            nlohmann::json::parse(readAll(m_model.filePath("expected.json")).toStdString());
        return QString::fromUtf8(QByteArray::fromHex(QByteArray::fromStdString(expected["text_hex"])))
            .trimmed();
    }
    // Looks up the latest commit, so after the repository has been served again it points to the
    // new snapshot.
    QString snapshotFolder() const {
        return m_cache.filePath(QStringLiteral("openai--whisper-base/") + QString::fromLatin1(m_commit));
    }
    QString logText() {
        FileLog::shared().drain();
        return QString::fromUtf8(readAll(FileLog::shared().logPath()));
    }

    // Downloads without loading. The progress handler is given no context object, so it fills the
    // list under the lock.
    bool prepare() {
        return *awaitAnswer<bool>(m_context, [&](QObject* c, auto d) {
            m_whisper.prepare(
                [this](double f) {
                    std::lock_guard lock(m_mutex);
                    m_progress << f;
                },
                c, d);
        });
    }
    // Also works without prepare(), in which case it fetches the files itself; the empty first
    // argument means that no progress is reported.
    bool load() {
        return *awaitAnswer<bool>(m_context, [&](QObject* c, auto d) { m_whisper.load({}, c, d); });
    }
    std::optional<QString> transcribe(const QString& path) {
        return *awaitAnswer<std::optional<QString>>(
            m_context, [&](QObject* c, auto d) { m_whisper.transcribe(path, c, d); });
    }
    void unload() {
        ASSERT_TRUE(awaitDone(m_context, [&](QObject* c, auto d) { m_whisper.unload(c, d); }));
    }

    TempLogFolder m_logs;
    QTemporaryDir m_model;
    QTemporaryDir m_cache;
    LocalHttpServer m_server;
    QByteArray m_commit;
    // Each of the next members is built from the one before: the hub from the defaults, the engine
    // from the hub, the transcriber from the engine. Moving one up would hand over an object not
    // yet constructed.
    std::unique_ptr<UserDefaults> m_defaults = UserDefaults::inMemory();
    HubClientModelHub m_hub{*m_defaults, m_cache.path()};
    WhisperSpeechEngine m_engine{m_hub};
    WhisperTranscriber m_whisper{m_engine};
    QObject m_context;
    std::mutex m_mutex;
    QList<double> m_progress;
};

TEST_F(LocalSpeechModelTest, DownloadsLoadsTranscribesAndUnloads) {
    ASSERT_TRUE(prepare());
    EXPECT_EQ(m_whisper.status(), ModelStatus::cached());
    {
        std::lock_guard lock(m_mutex);
        ASSERT_FALSE(m_progress.isEmpty());
        EXPECT_EQ(m_progress.last(), 1.0);
    }
    for (const QString& file : kModelFiles)
        EXPECT_EQ(readAll(snapshotFolder() + '/' + file), readAll(m_model.filePath(file)))
            << file.toStdString();

    ASSERT_TRUE(load());
    EXPECT_EQ(m_whisper.status(), ModelStatus::ready());
    EXPECT_TRUE(logText().contains(QLatin1String("Whisper ready (base)")));
    const std::optional<QString> text = transcribe(recording());
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->isEmpty());
    EXPECT_EQ(*text, expectedText()) << "greedy text as the reference's";

    unload();
    EXPECT_EQ(m_whisper.status(), ModelStatus::cached());
    EXPECT_EQ(transcribe(recording()), std::nullopt) << "nothing loaded";
    EXPECT_TRUE(logText().contains(QLatin1String("Whisper unloaded")));

    // Offline: the listing fails, the complete snapshot in the cache loads.
    m_server.route("/api/models/openai/whisper-base/revision/main?blobs=true", {503, "{}"});
    // The earlier unload left no model in memory, so this load has to rebuild it from the files on
    // disk.
    ASSERT_TRUE(load());
    EXPECT_EQ(transcribe(recording()), expectedText());
    // One request for the weights over the whole test shows that both loads used the downloaded
    // copy.
    EXPECT_EQ(m_server.requestCount(hubFileTarget(kRepository, m_commit, "model.safetensors")), 1);
}

// First come downloads that fail on the weights, then files that download well but cannot be built
// into a model. The loop never loads a model, so each case starts with none in memory.
TEST_F(LocalSpeechModelTest, FailuresAreReportedAndNothingIsLoaded) {
    struct Failure {
        const char* name;
        const char* file;
        LocalHttpServer::Answer answer;
        const char* error;
    };
    const Failure failures[] = {
        {"weights missing", "model.safetensors", {404, "{}"}, "HTTP 404"},
        {"weights cut short",
         "model.safetensors",
         {200, readAll(m_model.filePath("model.safetensors")), {}, 4096},
         "model.safetensors"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // Replaces the answer for this one file only; the second case takes the place of the
        // first, since both name the weights.
        m_server.route(hubFileTarget(kRepository, m_commit, f.file), f.answer);
        EXPECT_FALSE(load());
        EXPECT_EQ(m_whisper.status().kind, Case::failed);
        EXPECT_TRUE(m_whisper.status().message.contains(QLatin1String(f.error)))
            << m_whisper.status().message.toStdString();
        // A partial file must not appear under its final name, or a later load could take the
        // snapshot for complete.
        EXPECT_FALSE(QFileInfo::exists(snapshotFolder() + '/' + f.file));
    }
    EXPECT_TRUE(logText().contains(QLatin1String("Whisper load failed: ")));

    // Files that arrive whole but are no model of this engine fail the build, not the download.
    const QByteArray config = readAll(m_model.filePath("config.json"));
    QFile::remove(m_model.filePath("config.json"));
    QFile bad(m_model.filePath("config.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The weights are still made for 80 bins, so they no longer fit the configuration. The
    // replacement matches the script's spacing exactly; were that to change, nothing would be
    // replaced and the load below would succeed.
    bad.write(QByteArray(config).replace("\"num_mel_bins\": 80", "\"num_mel_bins\": 128"));
    bad.close();
    // Serving again publishes the changed configuration and also puts back a good answer for the
    // weights, which the loop had replaced.
    m_commit = serveHubRepository(m_server, kRepository, m_model.path(), kModelFiles);
    // The download checks that the files arrive, not that they fit together, so preparing succeeds
    // and the mismatch shows only in the load.
    EXPECT_TRUE(prepare());
    EXPECT_FALSE(load());
    EXPECT_EQ(m_whisper.status().kind, Case::failed);
    EXPECT_TRUE(m_whisper.status().message.startsWith(QLatin1String("The speech model cannot be loaded")))
        << m_whisper.status().message.toStdString();
}

TEST_F(LocalSpeechModelTest, AFileThatIsNoRecordingFailsItsTranscription) {
    ASSERT_TRUE(load());
    // The name ends like a recording's, so only the content can give the file away.
    QFile text(m_model.filePath("notes.caf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a recording");
    text.close();
    EXPECT_EQ(transcribe(text.fileName()), std::nullopt);
    EXPECT_EQ(m_whisper.status(), ModelStatus::ready()) << "a failed transcription leaves the model loaded";
    EXPECT_TRUE(logText().contains(QLatin1String("Whisper transcribe failed: cannot read the recording")));
}

TEST_F(LocalSpeechModelTest, AQuitStopsADownloadUnderWay) {
    QTcpServer silent; // takes the connection and never answers
    // No port is given, so the system picks a free one, which is then written into the endpoint.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    m_defaults->setString(QStringLiteral("notes.hubEndpoint"),
                          QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    std::optional<bool> prepared;
    // Called directly and not through prepare(), which would block until the answer came and leave
    // no chance to stop the download.
    m_whisper.prepare({}, &m_context, [&](bool fetched) { prepared = fetched; });
    // Waits until the client has connected, so the stop meets a download in progress and not one
    // that has yet to begin.
    ASSERT_TRUE(silent.waitForNewConnection(20000));
    m_hub.stop();
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    while (!prepared && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // An optional without a value is not equal to false, so this also fails when no answer came
    // before the deadline.
    EXPECT_EQ(prepared, false) << "the fetch ends well before the client would give up on the silence";
    EXPECT_EQ(m_whisper.status(), ModelStatus::failed(QStringLiteral("The download was stopped.")));

    // Points back to a server that would answer, so the failed load is due to the stop and not to
    // the address.
    m_defaults->setString(QStringLiteral("notes.hubEndpoint"), m_server.baseURL());
    EXPECT_FALSE(load()) << "nothing is fetched after the quit";
    // This server had no part in the first download, so a count of zero shows that not even the
    // listing was asked for.
    EXPECT_EQ(m_server.requests().size(), 0);
}

// Without a setting the public hub is used; a setting replaces it, with spaces around the address
// removed and its path kept.
TEST(HubEndpointTest, DefaultsToThePublicHub) {
    const std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    EXPECT_EQ(HubClientModelHub::endpoint(*defaults), QUrl(QStringLiteral("https://huggingface.co")));
    defaults->setString(QStringLiteral("notes.hubEndpoint"), QStringLiteral(" https://mirror.example/hub "));
    EXPECT_EQ(HubClientModelHub::endpoint(*defaults), QUrl(QStringLiteral("https://mirror.example/hub")));
}

} // namespace
