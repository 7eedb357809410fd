/*
 * Runs a queue of picked files through the media converter and keeps the settings for it in
 * UserDefaults. start copies the queue into m_run, and compressNext starts as many jobs as may run
 * together. Each job ends in finished, which puts the results in queue order and calls
 * compressNext again, until finishRun closes the run. m_started, m_running and m_reported carry
 * the state between these steps; they have no lock, so completions have to arrive on the tool's
 * own thread.
 */
#include "tools/media/CompressTool.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/files/FilePicker.h"
#include "platform/media/MediaConverter.h"
#include "platform/media/MediaWorker.h"
#include "tools/media/MediaContent.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kQuality = QStringLiteral("comp.quality");
const QString kResize = QStringLiteral("comp.resize");
const QString kMaxDimensionKey = QStringLiteral("comp.maxDim");
const QString kStrip = QStringLiteral("comp.strip");
const QString kReplace = QStringLiteral("comp.replace");
const QString kVideoQuality = QStringLiteral("comp.vq");

// Text that parseVideoQuality does not accept falls back to high.
MediaConverter::VideoQuality storedVideoQuality(const UserDefaults& defaults) {
    const std::optional<QString> raw = defaults.string(kVideoQuality);
    return MediaConverter::parseVideoQuality(raw.value_or(QString()))
        .value_or(MediaConverter::VideoQuality::high);
}

// Whole pixels, truncated; a stored size beyond an int's range stays in it.
int pixelLimit(double maxDimension) {
    // Clamped before the cast, because converting a double outside int's range is undefined. A
    // limit of 1920.7 becomes 1920.
    return int(std::clamp(std::trunc(maxDimension), 0.0, double(std::numeric_limits<int>::max())));
}

CompressResult failedResult(const QString& path, qint64 before, const MediaConverter::Failure& failure) {
    const QString name = QFileInfo(path).fileName();
    return {QUuid::createUuid(), name, before, 0, true, failure.reason, {}, name};
}

} // namespace

CompressTool::CompressTool(UserDefaults& defaults, FilePicker& picker, MediaEngine& engine, QObject* parent)
    : QuinbleTool(ToolID::compress, parent)
    , m_defaults(defaults)
    , m_picker(picker)
    , m_quality(defaultsDoubleIn(defaults, kQuality, 0.7, kMinQuality, kMaxQuality))
    , m_resizeEnabled(defaultsBool(defaults, kResize, false))
    , m_maxDimension(defaultsDoubleIn(defaults, kMaxDimensionKey, 2048, kMinDimension, kMaxDimension))
    , m_stripMetadata(defaultsBool(defaults, kStrip, true))
    , m_replaceOriginals(defaultsBool(defaults, kReplace, false))
    , m_videoQuality(storedVideoQuality(defaults))
    , m_engine(engine) {}

// Defined here, where MediaWorker is a complete type, as deleting the worker needs.
CompressTool::~CompressTool() = default;

// The worker is made by the first job that asks for it, so a tool that is only looked at does not
// create one.
MediaWorker& CompressTool::worker() {
    if (!m_worker)
        m_worker = std::make_unique<MediaWorker>(m_engine);
    return *m_worker;
}

QString CompressTool::status() const {
    return QStringLiteral("Shrink images & videos on-device");
}

void CompressTool::setQuality(double quality) {
    // Stored before the comparison, here and in the setters below: choosing the value that a
    // fallback already supplied still puts it in the settings.
    m_defaults.setDouble(kQuality, quality);
    if (quality == m_quality)
        return;
    m_quality = quality;
    emit changed();
}

void CompressTool::setResizeEnabled(bool on) {
    m_defaults.setBool(kResize, on);
    if (on == m_resizeEnabled)
        return;
    m_resizeEnabled = on;
    emit changed();
}

void CompressTool::setMaxDimension(double pixels) {
    m_defaults.setDouble(kMaxDimensionKey, pixels);
    if (pixels == m_maxDimension)
        return;
    m_maxDimension = pixels;
    emit changed();
}

void CompressTool::setStripMetadata(bool on) {
    m_defaults.setBool(kStrip, on);
    if (on == m_stripMetadata)
        return;
    m_stripMetadata = on;
    emit changed();
}

// placed reads this when a file's conversion is done, so a change during a run also applies to
// files being converted at that moment.
void CompressTool::setReplaceOriginals(bool on) {
    m_defaults.setBool(kReplace, on);
    if (on == m_replaceOriginals)
        return;
    m_replaceOriginals = on;
    emit changed();
}

void CompressTool::setVideoQuality(VideoQuality quality) {
    m_defaults.setString(kVideoQuality, MediaConverter::rawValue(quality));
    if (quality == m_videoQuality)
        return;
    m_videoQuality = quality;
    emit changed();
}

qint64 CompressTool::totalSavedBytes() const {
    qint64 total = 0;
    for (const CompressResult& result : m_results)
        total += result.savedBytes();
    return total;
}

// Files with a note add 0 but count in the divisor; failed ones are in neither. Savings of 50 and
// 25 with one noted file give 75 / 3 = 25. The integer division cuts towards zero.
int CompressTool::averageSavedPercent() const {
    int sum = 0;
    for (const CompressResult& result : m_results)
        sum += result.savedPercent();
    const int count = successfulCount();
    return count == 0 ? 0 : sum / count;
}

int CompressTool::successfulCount() const {
    return int(std::count_if(m_results.begin(), m_results.end(),
                             [](const CompressResult& result) { return !result.failed; }));
}

void CompressTool::chooseFiles() {
    const QList<QUrl> urls = m_picker.pickFiles({"image/*", "video/*", "audio/*"});
    // A cancelled choice must not reach add, which clears the results even for an empty list.
    if (!urls.isEmpty())
        add(urls);
}

void CompressTool::add(const QList<QUrl>& urls) {
    QList<PickedFile> picked = m_picked;
    for (const QUrl& url : urls) {
        // Compared with the growing copy, so a URL that comes twice in one call is queued once.
        // Working on a copy also means a single changed() for the whole batch.
        const bool queued = std::any_of(picked.begin(), picked.end(),
                                        [&](const PickedFile& file) { return file.url == url; });
        if (!queued)
            picked.append(PickedFile{QUuid::createUuid(), url});
    }
    setPicked(picked);
    setResults({});
}

// A run under way works from its own copy in m_run, so a file removed here is still compressed if
// it belongs to that run.
void CompressTool::remove(const QUuid& id) {
    QList<PickedFile> picked = m_picked;
    picked.removeIf([&](const PickedFile& file) { return file.id == id; });
    setPicked(picked);
}

void CompressTool::clear() {
    setPicked({});
    setResults({});
}

void CompressTool::start() {
    // A second start during a run would reset the counters under the jobs still going.
    if (m_picked.isEmpty() || m_working)
        return;
    m_run = m_picked;
    // m_running needs no reset, as finishRun is reached only when it is back at 0.
    m_started = 0;
    m_reported = 0;
    setResults({});
    setWorking(true);
    setOverallProgress(0);
    // Queued, so start returns and the working state can be shown before the first file is
    // examined.
    QMetaObject::invokeMethod(
        this, [this] { compressNext(); }, Qt::QueuedConnection);
}

void CompressTool::compressNext() {
    // Each picture takes one libvips thread, so several keep the cores busy; a movie's encoder takes
    // them all by itself.
    while (m_started < m_run.size() && !m_runningAlone && m_running < MediaWorker::jobsAtOnce()) {
        const QUrl url = m_run[m_started].url;
        MediaContent content = mediaContent(url.toLocalFile());
        const bool alone =
            content.kind == MediaContent::Kind::movie || content.kind == MediaContent::Kind::sound;
        // The file is not counted as started, so it stays next in line and the following files do
        // not overtake it. With two pictures, a movie and a picture, the movie waits for both
        // pictures, runs alone, and only then the last picture starts. Each call from finished
        // tries again.
        if (m_running > 0 && alone)
            return;
        // All three are set before compress is called, because finished relies on them and takes
        // the count down again.
        const qsizetype index = m_started++;
        ++m_running;
        m_runningAlone = alone;
        // The name shown is that of the earliest file without a reported result, the same one the
        // progress bar follows.
        if (index == m_reported)
            setCurrentName(url.fileName());
        compress(url, std::move(content), index,
                 [this, index](const CompressResult& result) { finished(index, result); });
    }
    // Both parts matter: all files may have been started while some still run, and the run is over
    // only when each result has been reported.
    if (m_running == 0 && m_reported == m_run.size())
        finishRun();
}

void CompressTool::finished(qsizetype index, const CompressResult& result) {
    --m_running;
    // Right for every kind of job: one that runs alone has no other beside it, and for the rest
    // the flag was already false.
    m_runningAlone = false;
    m_early.insert(index, result);
    // Results can arrive in any order, but are appended in the order of the queue. If file 2 ends
    // before file 1, it waits in m_early; when file 1 arrives, both are appended and m_reported
    // goes from 1 to 3.
    for (auto next = m_early.find(m_reported); next != m_early.end(); next = m_early.find(m_reported)) {
        m_results.append(*next);
        m_early.erase(next);
        ++m_reported;
        emit changed();
        setOverallProgress(double(m_reported) / double(m_run.size()));
    }
    // When every started file is reported, there is none to name yet, and at the end of the run
    // the index would lie past the list. compressNext sets the name with the next file it starts.
    if (m_reported < m_started)
        setCurrentName(m_run[m_reported].url.fileName());
    compressNext();
}

void CompressTool::finishRun() {
    setWorking(false);
    setCurrentName({});
    // Only the run's own files leave the queue: those added meanwhile wait for the next run.
    QList<PickedFile> picked = m_picked;
    // Matched by id, not by URL: a file removed and added again during the run has a new id and
    // stays queued.
    picked.removeIf([this](const PickedFile& file) {
        return std::any_of(m_run.begin(), m_run.end(),
                           [&](const PickedFile& done) { return done.id == file.id; });
    });
    m_run.clear();
    setPicked(picked);
}

void CompressTool::compress(const QUrl& url, const MediaContent& content, qsizetype index,
                            ResultHandler done) {
    const QString path = url.toLocalFile();
    // Measured before the job starts, as the original may have been replaced by the time the
    // result is built.
    const qint64 before = MediaConverter::fileSize(path);
    switch (content.kind) {
    case MediaContent::Kind::movie:
        compressVideo(path, MediaConverter::container(m_videoQuality),
                      MediaConverter::extension(m_videoQuality), before, index, std::move(done));
        return;
    case MediaContent::Kind::sound:
        // Sound alone is kept as MPEG-4 audio, under the name that says so.
        compressVideo(path, Container::m4a, QStringLiteral("m4a"), before, index, std::move(done));
        return;
    case MediaContent::Kind::picture:
    // A file of unknown kind is tried as a picture, so the converter decides whether it can be
    // read, and a failure comes back as an ordinary result.
    case MediaContent::Kind::unknown:
        compressImage(path, content, before, index, std::move(done));
        return;
    }
}

void CompressTool::compressVideo(const QString& path, Container container, const QString& ext, qint64 before,
                                 qsizetype index, ResultHandler done) {
    // Reports may still be queued when the tool goes.
    QPointer<CompressTool> tool(this);
    // The number of files is captured by value, because finishRun empties m_run and a late report
    // would otherwise divide by zero.
    MediaConverter::exportVideo(
        worker(), path, MediaConverter::presets(m_videoQuality), container, ext, this,
        [tool, index, count = m_run.size()](double fraction) {
            if (tool)
                tool->setFileProgress(index, count, fraction);
        },
        [this, path, before, done](const MediaConverter::Result& result) {
            done(result.ok() ? placed(result.output, path, before)
                             : failedResult(path, before, *result.failure));
        });
}

void CompressTool::compressImage(const QString& path, const MediaContent& content, qint64 before,
                                 qsizetype index, ResultHandler done) {
    const qsizetype count = m_run.size();
    // Pictures report no progress of their own, so the bar stands at a fixed share until the
    // result is there: the second of four files shows (1 + 0.4) / 4 = 0.35.
    setFileProgress(index, count, 0.4);
    // Every page and frame is kept, or the file fails: the output may take the original's place.
    const ImageRequest request{content.type.isEmpty() ? QStringLiteral("image/png") : content.type, m_quality,
                               m_resizeEnabled ? pixelLimit(m_maxDimension) : 0, m_stripMetadata, false};
    // The request was filled from the settings as they are now, so a change made during a run
    // applies to pictures started later. Without a known type or extension the output is PNG.
    MediaConverter::reencodeImage(
        worker(), path, content.extension.isEmpty() ? QStringLiteral("png") : content.extension, request,
        this, [this, path, before, index, count, done](const MediaConverter::Result& result) {
            if (!result.ok()) {
                done(failedResult(path, before, *result.failure));
                return;
            }
            setFileProgress(index, count, 1.0);
            done(placed(result.output, path, before));
        });
}

// Turns a finished output into a result, and is the one place where an original is replaced.
// Without replacing, the output simply stays where the converter wrote it.
CompressResult CompressTool::placed(const QString& output, const QString& original, qint64 before) const {
    const qint64 after = MediaConverter::fileSize(output);
    const QString source = QFileInfo(original).fileName();
    if (!m_replaceOriginals)
        return {QUuid::createUuid(), QFileInfo(output).fileName(), before, after, false, {}, {}, source};
    // Replacing is for saving space: a result that saves none is not worth the original.
    if (after >= before) {
        // The output is dropped and the original's size stands for both sizes, so the result
        // describes the file that is left.
        QFile::remove(output);
        return {QUuid::createUuid(),
                source,
                before,
                before,
                false,
                {},
                QStringLiteral("not smaller, original kept"),
                source};
    }
    // A replacement that did not happen saved nothing: the copy is beside the original, which is as it was.
    const MediaConverter::Replacement replacement = MediaConverter::replaceOriginal(output, original);
    // An empty path is the sign of a refusal. The result names the copy and its real size, while
    // the note makes savedBytes and savedPercent count it as 0.
    if (replacement.path.isEmpty()) {
        appLog(QStringLiteral("Media: %1 kept beside the original: %2").arg(output, replacement.refusal),
               QStringLiteral("WARNING"));
        return {QUuid::createUuid(),
                QFileInfo(output).fileName(),
                before,
                after,
                false,
                {},
                QStringLiteral("kept beside the original: ") + replacement.refusal,
                source};
    }
    // Name and size are taken from the path the replacement ended up at, which may differ from the
    // original's.
    return {QUuid::createUuid(),
            QFileInfo(replacement.path).fileName(),
            before,
            MediaConverter::fileSize(replacement.path),
            false,
            {},
            {},
            source};
}

void CompressTool::setFileProgress(qsizetype index, qsizetype count, double fraction) {
    // Of the earliest file still running: the bar moves on with the results in order.
    if (index == m_reported)
        setOverallProgress((double(index) + fraction) / double(count));
}

void CompressTool::setPicked(const QList<PickedFile>& picked) {
    if (picked == m_picked)
        return;
    m_picked = picked;
    emit changed();
}

void CompressTool::setResults(const QList<CompressResult>& results) {
    // Only clearing an already empty list counts as no change; two lists with entries are not
    // compared.
    if (results.isEmpty() && m_results.isEmpty())
        return;
    m_results = results;
    emit changed();
}

void CompressTool::setWorking(bool working) {
    if (working == m_working)
        return;
    m_working = working;
    emit changed();
}

void CompressTool::setOverallProgress(double progress) {
    // Progress reports can repeat a value; leaving here spares the listeners a changed() for each.
    if (progress == m_overallProgress)
        return;
    m_overallProgress = progress;
    emit changed();
}

void CompressTool::setCurrentName(const QString& name) {
    if (name == m_currentName)
        return;
    m_currentName = name;
    emit changed();
}
