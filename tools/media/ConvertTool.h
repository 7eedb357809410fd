#pragma once

#include "app/QuinbleTool.h"
#include "tools/media/ConvertJob.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FilePicker;
class MediaEngine;
class MediaWorker;
namespace MediaConverter {
struct Result;
}

// Converts chosen files one after another into the format chosen for their category, beside the
// originals, and keeps a queue of jobs, newest first. Nothing of it is stored.
class ConvertTool : public QuinbleTool {
    Q_OBJECT
public:
    enum class Category { video, audio, image };
    static QList<Category> allCategories();
    static QString rawValue(Category category);
    static std::optional<Category> categoryFromRawValue(const QString& text);

    ConvertTool(FilePicker& picker, MediaEngine& engine, QObject* parent = nullptr);
    // Conversions still on are cancelled: their partial outputs are removed and nothing is reported.
    ~ConvertTool() override;

    Category category() const { return m_category; }
    void setCategory(Category category);
    QString videoFormat() const { return m_videoFormat; }
    void setVideoFormat(const QString& format);
    QString audioFormat() const { return m_audioFormat; }
    void setAudioFormat(const QString& format);
    QString imageFormat() const { return m_imageFormat; }
    void setImageFormat(const QString& format);
    // The format of the current category.
    QString currentFormat() const;
    const QList<ConvertJob>& jobs() const { return m_jobs; }

    // The types the chooser offers for the current category.
    QStringList allowedTypes() const;
    // Opens the chooser; the chosen files are converted as one batch.
    void chooseFiles();
    // Converts the files one after another, each by the category and format of the moment it starts.
    void convertAll(const QList<QUrl>& urls);
    // Sets the status, then the detail, of the job with this id; nothing when there is none.
    void updateJob(const QUuid& id, JobStatus status, const QString& detail);

    QString status() const override;

private:
    // Made on the first job: nothing of it at start-up.
    MediaWorker& worker();
    using Done = std::function<void(const MediaConverter::Result&)>;

    void convertNext(const QList<QUrl>& urls, qsizetype index);
    // Adds the file's job at the top, converts it and marks the job; then `next`.
    void convertOne(const QUrl& url, std::function<void()> next);
    // The conversion by the category and format of this moment; a file whose bytes are not of the
    // category fails with the reason.
    void convert(const QString& path, Done done);
    QString outputExtension() const;
    void setFormat(QString& field, const QString& format);

    FilePicker& m_picker;
    Category m_category = Category::video;
    QString m_videoFormat = QStringLiteral("mp4");
    QString m_audioFormat = QStringLiteral("m4a");
    QString m_imageFormat = QStringLiteral("png");
    QList<ConvertJob> m_jobs;
    MediaEngine& m_engine;
    // Last, so it goes first: its jobs are cancelled and joined while the tool is still whole.
    std::unique_ptr<MediaWorker> m_worker;
};
