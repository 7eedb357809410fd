/*
 * Turns picked files into the chosen format one at a time, while a list of jobs tracks each file
 * for whoever listens to changed(). A batch goes from chooseFiles or convertAll into convertNext,
 * which starts a file through convertOne and moves on from that file's completion callback, after
 * a failure as well as a success. convert checks the bytes, refuses a mismatch, and otherwise maps
 * the format string to what MediaConverter needs. Category and format are read as each file
 * starts, so changing them during a batch affects the files still waiting.
 */
#include "tools/media/ConvertTool.h"

#include "platform/files/FilePicker.h"
#include "platform/media/MediaConverter.h"
#include "platform/media/MediaWorker.h"
#include "tools/media/FailedText.h"
#include "tools/media/FileSizeText.h"
#include "tools/media/MediaContent.h"

#include <QFileInfo>

namespace {

// Container and extension are kept apart because two extensions can share one container: "m4v"
// gives Container::mp4 with the extension "m4v".
struct VideoFormat {
    Container container;
    QString ext;
};

// ".m4v" is an MPEG-4 file under another name.
VideoFormat videoTarget(const QString& format) {
    if (format == QLatin1String("mov"))
        return {Container::mov, QStringLiteral("mov")};
    if (format == QLatin1String("m4v"))
        return {Container::mp4, QStringLiteral("m4v")};
    // "mp4" and any string not matched above end here, so there is always a target.
    return {Container::mp4, QStringLiteral("mp4")};
}

struct ImageFormat {
    QString type;
    QString ext;
};

// The extension can differ from the format's name: "jpeg" gives the type image/jpeg and the
// extension "jpg". "png" and any unknown string give PNG.
ImageFormat imageTarget(const QString& format) {
    if (format == QLatin1String("jpeg"))
        return {QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
    if (format == QLatin1String("heic"))
        return {QStringLiteral("image/heif"), QStringLiteral("heic")};
    if (format == QLatin1String("tiff"))
        return {QStringLiteral("image/tiff"), QStringLiteral("tiff")};
    return {QStringLiteral("image/png"), QStringLiteral("png")};
}

// Why a file whose bytes are not of the category is not converted: a picture named "clip.mp4" would
// become a one-frame movie. Empty when they are.
QString refusal(ConvertTool::Category category, MediaContent::Kind kind) {
    using Kind = MediaContent::Kind;
    switch (category) {
    case ConvertTool::Category::video:
        return kind == Kind::picture ? QStringLiteral("it holds a picture, not a movie") : QString();
    // Only a picture is turned away, so a movie passes under audio, as sound does under video. An
    // unknown kind passes in every category.
    case ConvertTool::Category::audio:
        return kind == Kind::picture ? QStringLiteral("it holds a picture, not sound") : QString();
    case ConvertTool::Category::image:
        return kind == Kind::movie   ? QStringLiteral("it holds a movie, not a picture")
               : kind == Kind::sound ? QStringLiteral("it holds sound, not a picture")
                                     : QString();
    }
    return {};
}

} // namespace

QList<ConvertTool::Category> ConvertTool::allCategories() {
    return {Category::video, Category::audio, Category::image};
}

// The text is both the button's label in ConvertView and the key that categoryFromRawValue looks
// up, so changing one string changes both.
QString ConvertTool::rawValue(Category category) {
    switch (category) {
    case Category::video:
        return QStringLiteral("Video");
    case Category::audio:
        return QStringLiteral("Audio");
    case Category::image:
        return QStringLiteral("Image");
    }
    Q_UNREACHABLE();
}

// The match is exact, case included: "Video" gives Category::video, "video" gives nullopt.
std::optional<ConvertTool::Category> ConvertTool::categoryFromRawValue(const QString& text) {
    for (Category category : allCategories()) {
        if (rawValue(category) == text)
            return category;
    }
    return std::nullopt;
}

ConvertTool::ConvertTool(FilePicker& picker, MediaEngine& engine, QObject* parent)
    : QuinbleTool(ToolID::convert, parent)
    , m_picker(picker)
    , m_engine(engine) {}

// Defined here because the header only declares MediaWorker, and destroying the unique_ptr needs
// the whole type.
ConvertTool::~ConvertTool() = default;

MediaWorker& ConvertTool::worker() {
    if (!m_worker)
        m_worker = std::make_unique<MediaWorker>(m_engine);
    return *m_worker;
}

QString ConvertTool::status() const {
    return QStringLiteral("Audio · video · image");
}

void ConvertTool::setCategory(Category category) {
    if (category == m_category)
        return;
    m_category = category;
    emit changed();
}

void ConvertTool::setVideoFormat(const QString& format) {
    setFormat(m_videoFormat, format);
}

void ConvertTool::setAudioFormat(const QString& format) {
    setFormat(m_audioFormat, format);
}

void ConvertTool::setImageFormat(const QString& format) {
    setFormat(m_imageFormat, format);
}

// The early return keeps listeners from being told of a change that did not happen. The string is
// not checked: an unknown video or image format falls back to MP4 or PNG, while an audio format is
// passed on as it is.
void ConvertTool::setFormat(QString& field, const QString& format) {
    if (format == field)
        return;
    field = format;
    emit changed();
}

QString ConvertTool::currentFormat() const {
    switch (m_category) {
    case Category::video:
        return m_videoFormat;
    case Category::audio:
        return m_audioFormat;
    case Category::image:
        return m_imageFormat;
    }
    Q_UNREACHABLE();
}

QStringList ConvertTool::allowedTypes() const {
    switch (m_category) {
    case Category::video:
        return {QStringLiteral("video/*")};
    case Category::audio:
        return {QStringLiteral("audio/*")};
    case Category::image:
        return {QStringLiteral("image/*")};
    }
    Q_UNREACHABLE();
}

void ConvertTool::chooseFiles() {
    // An empty pick adds no job and emits nothing.
    const QList<QUrl> urls = m_picker.pickFiles(allowedTypes());
    if (!urls.isEmpty())
        convertAll(urls);
}

void ConvertTool::convertAll(const QList<QUrl>& urls) {
    convertNext(urls, 0);
}

// Each step is started by the one before: three files run as index 0, 1 and 2, and the call with 3
// equals the size and ends the batch. The callback holds its own copy of the list, since the
// caller's may be gone by the time a file is finished.
void ConvertTool::convertNext(const QList<QUrl>& urls, qsizetype index) {
    if (index == urls.size())
        return;
    convertOne(urls[index], [this, urls, index] { convertNext(urls, index + 1); });
}

void ConvertTool::convertOne(const QUrl& url, std::function<void()> next) {
    const QString path = url.toLocalFile();
    const qint64 before = MediaConverter::fileSize(path);
    // The job is found again by id and not by position, because each later file is prepended and
    // shifts the rows.
    const QUuid id = QUuid::createUuid();
    m_jobs.prepend(ConvertJob{id, url.fileName(), JobStatus::running, QStringLiteral("Converting…")});
    emit changed();
    convert(path, [this, id, before, next](const MediaConverter::Result& result) {
        if (result.ok()) {
            const QString detail =
                QStringLiteral("→ %1 · %2 (was %3)")
                    .arg(QFileInfo(result.output).fileName(),
                         fileSizeText(MediaConverter::fileSize(result.output)), fileSizeText(before));
            // First, so a cut line still says it.
            updateJob(id, JobStatus::done,
                      result.firstPageOnly ? QStringLiteral("Only the first frame kept ") + detail : detail);
        } else {
            updateJob(id, JobStatus::failed,
                      failedText(QStringLiteral("Couldn’t convert"), result.failure->reason));
        }
        next();
    });
}

void ConvertTool::convert(const QString& path, Done done) {
    // Only the bytes refuse a file: one they tell nothing of is left to the engine.
    const MediaContent content = mediaContent(path);
    if (const QString refused = content.byContent ? refusal(m_category, content.kind) : QString();
        !refused.isEmpty()) {
        // A refusal is handed the same callback as a conversion, so the job is marked failed and
        // the batch moves on by the usual path.
        MediaConverter::refuse(
            worker(), path, outputExtension(), this,
            MediaConverter::Failure::cannotKeep(MediaConverter::ConvertError::unreadable, refused),
            std::move(done));
        return;
    }
    switch (m_category) {
    case Category::video: {
        const VideoFormat format = videoTarget(m_videoFormat);
        MediaConverter::exportVideo(worker(), path, {ExportPreset::highestQuality}, format.container,
                                    format.ext, this, {}, std::move(done));
        return;
    }
    case Category::audio:
        // The audio format needs no mapping here: the same string also serves as the extension in
        // outputExtension.
        MediaConverter::convertAudio(worker(), path, m_audioFormat, this, std::move(done));
        return;
    case Category::image: {
        const ImageFormat format = imageTarget(m_imageFormat);
        // Only the pixels are carried over, turned upright by the engine since the tag is not; a
        // type of one image gets the first page alone, in a new file that never replaces the source.
        MediaConverter::reencodeImage(worker(), path, format.ext,
                                      ImageRequest{format.type, 0.9, 0, true, true}, this, std::move(done));
        return;
    }
    }
}

// Gives a refused file the extension its conversion would have had, so it must stay in step with
// the formats used in convert.
QString ConvertTool::outputExtension() const {
    switch (m_category) {
    case Category::video:
        return videoTarget(m_videoFormat).ext;
    case Category::audio:
        return m_audioFormat;
    case Category::image:
        return imageTarget(m_imageFormat).ext;
    }
    Q_UNREACHABLE();
}

void ConvertTool::updateJob(const QUuid& id, JobStatus status, const QString& detail) {
    // The search is a lambda because it runs twice: an iterator kept across changed() could dangle
    // if a listener altered the list.
    const auto find = [this, &id] {
        return std::find_if(m_jobs.begin(), m_jobs.end(),
                            [&](const ConvertJob& job) { return job.id == id; });
    };
    auto job = find();
    if (job == m_jobs.end())
        return;
    job->status = status;
    // Listeners see the new status with the old detail here, for example done beside
    // "Converting…", until the second signal.
    emit changed();
    // An observer may have changed the list meanwhile.
    job = find();
    if (job == m_jobs.end())
        return;
    job->detail = detail;
    emit changed();
}
