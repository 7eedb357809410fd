/*
 * Records the microphone and the monitor of the default output into two files in one claimed
 * folder. The sound server's callbacks only copy their block and post it to a serial queue, where
 * the files are written. A refused write or a lost stream goes through fail(), which keeps the
 * first reason under a mutex and raises an atomic flag that turns later blocks away. Ending is a
 * fixed order: release the streams so that no block arrives, drain the queue, and only then close
 * the files and measure them.
 */
#include "tools/smart-notes/MeetingRecorder.h"

#include "core/FileLog.h"
#include "platform/clock/SessionClock.h"
#include "tools/smart-notes/CaptureFile.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace {

// A fresh UUID in the name keeps files apart, and the kind ("mic" or "system") shows which capture
// a file came from.
QString capturePath(const CaptureClaim& claim, const QString& kind) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return claim.path() + "/quinble-meeting-" + kind + "-" + uuid + ".caf";
}

MeetingRecorder::Error quinbleError(int code, const QString& text) {
    return MeetingRecorder::Error{QStringLiteral("Quinble"), code, text};
}

// The server's own reason, inside a sentence that says what failed.
MeetingRecorder::Error serverError(const QString& what, const CaptureError& error) {
    return MeetingRecorder::Error{QStringLiteral("PulseAudio"), error.code,
                                  what + QStringLiteral(" (") + error.message + QStringLiteral(").")};
}

// A missing microphone gets a plain sentence of its own; any other error carries the server's
// reason.
MeetingRecorder::Error microphoneError(const CaptureError& error) {
    if (error.missing)
        return MeetingRecorder::Error{QStringLiteral("PulseAudio"), error.code,
                                      QStringLiteral("No microphone was found.")};
    return serverError(QStringLiteral("Couldn’t reach the sound server"), error);
}

// Turns the step at which opening a stream ended into an error, or none when it started. The steps
// have separate codes, so a log or page can tell them apart.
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
    // Reached only by a value without a case above. A step added to the enum but not here would
    // therefore pass for a started stream.
    return std::nullopt;
}

// -1 stands for no file, which the log thereby tells from an empty one at 0.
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

// The paths are built from the claim's folder, so m_claim has to be initialised before them.
// Members initialise in the order of their declaration in the header, not of this list: keep the
// claim declared above both paths.
MeetingRecorder::MeetingRecorder(AudioCapture& capture, const SessionClock& clock)
    : m_capture(capture)
    , m_clock(clock)
    , m_claim(CaptureClaim::create())
    , m_systemURL(capturePath(*m_claim, QStringLiteral("system")))
    , m_micURL(capturePath(*m_claim, QStringLiteral("mic"))) {}

MeetingRecorder::~MeetingRecorder() {
    // Queued writes still need the files, which the members' own teardown closes.
    releaseStreams();
    // After stop() this is a second drain of the same queue, which the queue has to bear.
    m_ioQueue.drainAndJoin();
}

std::optional<MeetingRecorder::Error> MeetingRecorder::startMic() {
    CaptureError serverFailure;
    const std::optional<CaptureSource> source = m_capture.defaultSource(serverFailure);
    if (!source)
        return microphoneError(serverFailure);
    m_micFormat = source->format;
    // Format and file are in place before the stream opens, because its callback may deliver at
    // once and uses both.
    Error fileError;
    m_micFile = CaptureFile::create(m_micURL, m_micFormat, fileError);
    if (!m_micFile)
        return fileError;
    AudioCapture::Opened opened = m_capture.record(
        source->name, m_micFormat,
        [this](const float* samples, qsizetype frames) { writeMicBuffer(samples, frames); },
        lostHandler(QStringLiteral("microphone")));
    if (opened.step != AudioCapture::Step::started)
        return serverError(QStringLiteral("Couldn’t record from the microphone"), opened.error);
    // The stream's callbacks hold a bare `this`, so it must be released before the recorder goes.
    m_micStream = std::move(opened.stream);
    return std::nullopt;
}

std::optional<MeetingRecorder::Error> MeetingRecorder::startSystem() {
    const std::optional<QString> output = defaultSystemOutputUID();
    // No default output and an output without a monitor end in the same error, as neither leaves
    // anything to record.
    const std::optional<CaptureSource> monitor = output ? m_capture.monitorOf(*output) : std::nullopt;
    if (!monitor)
        return quinbleError(kNoOutput, QStringLiteral("Couldn’t record the system audio: the sound server "
                                                      "has no monitor of a default output."));
    // What the speakers play, as stereo at the output's own rate.
    m_tapFormat = CaptureFormat{monitor->format.rate, 2};
    if (!m_tapFormat.isValid())
        return quinbleError(kBadFormat, QStringLiteral("Couldn’t read the system-audio format."));
    Error fileError;
    m_systemFile = CaptureFile::create(m_systemURL, m_tapFormat, fileError);
    if (!m_systemFile)
        return fileError;
    AudioCapture::Opened opened = m_capture.record(
        monitor->name, m_tapFormat,
        [this](const float* samples, qsizetype frames) { writeSystemBuffer(samples, frames); },
        lostHandler(QStringLiteral("system-audio")));
    // Stored before the step is looked at, so whatever a failed start handed back is released by
    // stop() or the destructor.
    m_systemStream = std::move(opened.stream);
    return streamError(opened.step);
}

void MeetingRecorder::writeSystemBuffer(const float* samples, qsizetype frames) {
    if (m_failed)
        return;
    // The server's buffer is only lent for this call.
    std::vector<float> copy(samples, samples + frames * m_tapFormat.channels);
    // Each sample block has frames times channels floats: 480 stereo frames are 960. The copy
    // moves into the task, and the counters are touched only on the queue, so they need no lock.
    m_ioQueue.post([this, copy = std::move(copy), frames] {
        ++m_sysCallbacks;
        if (!m_systemFile || frames == 0)
            return;
        // Counts the frames delivered to an open file, including those of a block that the write
        // below then refuses.
        m_sysFramesTotal += frames;
        write(*m_systemFile, QStringLiteral("system audio"), copy.data(), frames);
    });
}

void MeetingRecorder::writeMicBuffer(const float* samples, qsizetype frames) {
    // Empty microphone blocks are dropped before the queue, while empty system blocks go through
    // it to be counted as callbacks.
    if (frames == 0 || m_failed)
        return;
    std::vector<float> copy(samples, samples + frames * m_micFormat.channels);
    m_ioQueue.post([this, copy = std::move(copy), frames] {
        if (m_micFile)
            write(*m_micFile, QStringLiteral("microphone audio"), copy.data(), frames);
    });
}

void MeetingRecorder::write(CaptureFile& file, const QString& what, const float* samples, qsizetype frames) {
    // Blocks that came before a stream was lost are still written; none after a refused write.
    if (m_writeFailed)
        return;
    m_writeFailed = !file.write(samples, frames);
    if (m_writeFailed)
        fail(QStringLiteral("couldn’t write the ") + what + QStringLiteral(" (") + file.lastError() +
             QLatin1Char(')'));
}

// Gives the stream a handler that names what was lost. It may run on another thread than the
// queue's writes, which is why fail() locks.
AudioCapture::Lost MeetingRecorder::lostHandler(const QString& what) {
    return [this, what](const CaptureError& error) {
        fail(QStringLiteral("the sound server ended the ") + what + QStringLiteral(" stream (") +
             error.message + QLatin1Char(')'));
    };
}

// The first reason stays: if the microphone stream is lost and the system stream follows, the page
// reads about the microphone and the log gets one line.
void MeetingRecorder::fail(const QString& reason) {
    std::lock_guard lock(m_failureMutex);
    if (m_failure)
        return;
    m_failure = QStringLiteral("Recording stopped: ") + reason +
                QStringLiteral(". What was recorded until then is kept.");
    // Set after the text and under the same lock, so whoever sees the flag finds a reason in
    // failure(). Blocks already queued are still written after a lost stream.
    m_failed = true;
    appLog(QStringLiteral("Smart Notes: ") + *m_failure, QStringLiteral("ERROR"));
}

std::optional<QString> MeetingRecorder::failure() const {
    std::lock_guard lock(m_failureMutex);
    return m_failure;
}

// The longer of the two files: 61.5 seconds of system audio and 60 of microphone give 61.5. stop()
// asks only after the drain, when no write can change the answer.
double MeetingRecorder::recordedSeconds() const {
    const double system = m_systemFile ? m_systemFile->writtenSeconds() : 0;
    return std::max(system, m_micFile ? m_micFile->writtenSeconds() : 0);
}

void MeetingRecorder::releaseStreams() {
    m_micStream.reset();
    m_systemStream.reset();
}

MeetingRecorder::Output MeetingRecorder::stop() {
    // The clock is read before the streams and the queue are waited for, so slow writes do not
    // lengthen the meeting. It stays 0 if the owner never set a start.
    double duration = 0;
    if (m_startedAt)
        duration = std::chrono::duration<double>(m_clock.monotonicNow() - *m_startedAt).count();
    releaseStreams();
    // Has to precede the check of m_failed: one of the last queued writes can still fail, and the
    // duration must then come from the files.
    m_ioQueue.drainAndJoin();
    // The meeting ended where the recording failed, not where the owner noticed.
    if (m_failed)
        duration = recordedSeconds();
    // Closed before their sizes are logged and their existence is checked, so the output describes
    // finished files.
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
    // The claim is shared with the output, so the folder stays claimed after this recorder is
    // destroyed.
    return Output{ifExists(m_systemURL), ifExists(m_micURL), duration, m_claim};
}

std::optional<QString> MeetingRecorder::defaultSystemOutputUID() const {
    return m_capture.defaultSinkName();
}
