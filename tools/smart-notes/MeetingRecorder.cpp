#include "tools/smart-notes/MeetingRecorder.h"

#include "core/FileLog.h"
#include "platform/clock/SessionClock.h"
#include "tools/smart-notes/CaptureFile.h"

#include <QFileInfo>
#include <QUuid>

#include <vector>

namespace {

QString capturePath(const CaptureClaim& claim, const QString& kind) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return claim.path() + "/quinble-meeting-" + kind + "-" + uuid + ".caf";
}

MeetingRecorder::Error quinbleError(int code, const QString& text) {
    return MeetingRecorder::Error{QStringLiteral("Quinble"), code, text};
}

MeetingRecorder::Error serverError(const CaptureError& error) {
    return MeetingRecorder::Error{QStringLiteral("PulseAudio"), error.code, error.message};
}

std::optional<MeetingRecorder::Error> streamError(AudioCapture::Step step) {
    switch (step) {
    case AudioCapture::Step::started:
        return std::nullopt;
    case AudioCapture::Step::notCreated:
        return quinbleError(MeetingRecorder::kNoStream,
                            QStringLiteral("Couldn’t create the capture device."));
    case AudioCapture::Step::notConnected:
        return quinbleError(MeetingRecorder::kNotConnected, QStringLiteral("Couldn’t start capture."));
    case AudioCapture::Step::failedBeforeReady:
        return quinbleError(MeetingRecorder::kNotStarted, QStringLiteral("Couldn’t start capture device."));
    }
    return std::nullopt;
}

qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

std::optional<QString> ifExists(const QString& path) {
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

} // namespace

MeetingRecorder::MeetingRecorder(AudioCapture& capture, const SessionClock& clock)
    : m_capture(capture)
    , m_clock(clock)
    , m_claim(CaptureClaim::create())
    , m_systemURL(capturePath(*m_claim, QStringLiteral("system")))
    , m_micURL(capturePath(*m_claim, QStringLiteral("mic"))) {}

MeetingRecorder::~MeetingRecorder() {
    // Queued writes still need the files, which the members' own teardown closes.
    releaseStreams();
    m_ioQueue.drainAndJoin();
}

std::optional<MeetingRecorder::Error> MeetingRecorder::startMic() {
    CaptureError serverFailure;
    const std::optional<CaptureSource> source = m_capture.defaultSource(serverFailure);
    if (!source)
        return serverError(serverFailure);
    m_micFormat = source->format;
    Error fileError;
    m_micFile = CaptureFile::create(m_micURL, m_micFormat, fileError);
    if (!m_micFile)
        return fileError;
    AudioCapture::Opened opened =
        m_capture.record(source->name, m_micFormat,
                         [this](const float* samples, qsizetype frames) { writeMicBuffer(samples, frames); });
    if (opened.step != AudioCapture::Step::started)
        return serverError(opened.error);
    m_micStream = std::move(opened.stream);
    return std::nullopt;
}

std::optional<MeetingRecorder::Error> MeetingRecorder::startSystem() {
    const std::optional<QString> output = defaultSystemOutputUID();
    const std::optional<CaptureSource> monitor = output ? m_capture.monitorOf(*output) : std::nullopt;
    if (!monitor)
        return quinbleError(kNoOutput,
                            QStringLiteral("Couldn’t create the system-audio tap. Enable Quinble under "
                                           "System Audio Recording."));
    // What the speakers play, as stereo at the output's own rate.
    m_tapFormat = CaptureFormat{monitor->format.rate, 2};
    if (!m_tapFormat.isValid())
        return quinbleError(kBadFormat, QStringLiteral("Couldn’t read the system-audio format."));
    Error fileError;
    m_systemFile = CaptureFile::create(m_systemURL, m_tapFormat, fileError);
    if (!m_systemFile)
        return fileError;
    AudioCapture::Opened opened =
        m_capture.record(monitor->name, m_tapFormat, [this](const float* samples, qsizetype frames) {
            writeSystemBuffer(samples, frames);
        });
    m_systemStream = std::move(opened.stream);
    return streamError(opened.step);
}

void MeetingRecorder::writeSystemBuffer(const float* samples, qsizetype frames) {
    // The server's buffer is only lent for this call.
    std::vector<float> copy(samples, samples + frames * m_tapFormat.channels);
    m_ioQueue.post([this, copy = std::move(copy), frames] {
        ++m_sysCallbacks;
        if (!m_systemFile || frames == 0)
            return;
        m_sysFramesTotal += frames;
        if (!m_systemFile->write(copy.data(), frames))
            systemLog(QStringLiteral("MeetingRecorder"),
                      "System audio write failed: " + m_systemFile->lastError());
    });
}

void MeetingRecorder::writeMicBuffer(const float* samples, qsizetype frames) {
    if (frames == 0)
        return;
    std::vector<float> copy(samples, samples + frames * m_micFormat.channels);
    m_ioQueue.post([this, copy = std::move(copy), frames] {
        // A lost microphone block is not worth a log line per block.
        if (m_micFile)
            m_micFile->write(copy.data(), frames);
    });
}

void MeetingRecorder::releaseStreams() {
    m_micStream.reset();
    m_systemStream.reset();
}

MeetingRecorder::Output MeetingRecorder::stop() {
    double duration = 0;
    if (m_startedAt)
        duration = std::chrono::duration<double>(m_clock.monotonicNow() - *m_startedAt).count();
    releaseStreams();
    m_ioQueue.drainAndJoin();
    m_micFile.reset();
    m_systemFile.reset();
    appLog(QStringLiteral("Recorder stop: dur=%1s systemBytes=%2 micBytes=%3 sysCallbacks=%4 sysFrames=%5 "
                          "tapRate=%6 tapCh=%7")
               .arg(static_cast<qint64>(duration))
               .arg(sizeOf(m_systemURL))
               .arg(sizeOf(m_micURL))
               .arg(m_sysCallbacks)
               .arg(m_sysFramesTotal)
               .arg(m_tapFormat.rate)
               .arg(m_tapFormat.channels),
           QStringLiteral("INFO"));
    return Output{ifExists(m_systemURL), ifExists(m_micURL), duration, m_claim};
}

std::optional<QString> MeetingRecorder::defaultSystemOutputUID() const {
    return m_capture.defaultSinkName();
}
