#pragma once

#include "app/QuinbleTool.h"
#include "platform/media/VideoQuality.h"
#include "tools/media/CompressResult.h"
#include "tools/media/PickedFile.h"

#include <QList>
#include <QMap>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

class FilePicker;
class MediaEngine;
class MediaWorker;
class UserDefaults;
struct MediaContent;

// Shrinks queued images and videos one after another, beside the originals or in their place, and
// keeps what each file saved. The six options are settings ("comp.…").
class CompressTool : public QuinbleTool {
    Q_OBJECT
public:
    using VideoQuality = MediaConverter::VideoQuality;

    // The page's controls cover these; a stored value is read into them.
    static constexpr double kMinQuality = 0;
    static constexpr double kMaxQuality = 1;
    static constexpr double kMinDimension = 512;
    static constexpr double kMaxDimension = 8192;

    CompressTool(UserDefaults& defaults, FilePicker& picker, MediaEngine& engine, QObject* parent = nullptr);
    // A run still on is cancelled: its partial output is removed and nothing more is reported.
    ~CompressTool() override;

    // Every assignment of an option stores its key; observers hear only of a change.
    double quality() const { return m_quality; }
    void setQuality(double quality);
    bool resizeEnabled() const { return m_resizeEnabled; }
    void setResizeEnabled(bool on);
    double maxDimension() const { return m_maxDimension; }
    void setMaxDimension(double pixels);
    bool stripMetadata() const { return m_stripMetadata; }
    void setStripMetadata(bool on);
    bool replaceOriginals() const { return m_replaceOriginals; }
    void setReplaceOriginals(bool on);
    VideoQuality videoQuality() const { return m_videoQuality; }
    void setVideoQuality(VideoQuality quality);

    const QList<PickedFile>& picked() const { return m_picked; }
    const QList<CompressResult>& results() const { return m_results; }
    bool isWorking() const { return m_working; }
    double overallProgress() const { return m_overallProgress; }
    QString currentName() const { return m_currentName; }

    // Over the files that did not fail: the bytes saved (less what files grew), the mean of their
    // savings (truncated toward 0; a file that grew counts below 0), and their number.
    qint64 totalSavedBytes() const;
    int averageSavedPercent() const;
    int successfulCount() const;

    void chooseFiles();
    // Appends the files not queued yet and clears the results, also when nothing was added.
    void add(const QList<QUrl>& urls);
    void remove(const QUuid& id);
    void clear();
    // Compresses a copy of the queue; nothing when it is empty or a run is on.
    void start();

    QString status() const override;

private:
    // Made on the first job: nothing of it at start-up.
    MediaWorker& worker();
    using ResultHandler = std::function<void(const CompressResult&)>;

    // Starts the run's next files: pictures several at once, a movie or sound alone.
    void compressNext();
    // Keeps a file's result until those before it are in: results come in the run's order.
    void finished(qsizetype index, const CompressResult& result);
    void finishRun();
    // Compresses one file of the run by the options of this moment, on the path its bytes choose
    // (`content`, sniffed when it was started); `done` gets its one result.
    void compress(const QUrl& url, const MediaContent& content, qsizetype index, ResultHandler done);
    void compressVideo(const QString& path, Container container, const QString& ext, qint64 before,
                       qsizetype index, ResultHandler done);
    void compressImage(const QString& path, const MediaContent& content, qint64 before, qsizetype index,
                       ResultHandler done);
    // With "Replace originals" on, a smaller output takes the original's place (under the original's
    // name when it keeps its type, else under its own with the original removed); one that is not
    // smaller is removed and the original kept; one that cannot take it stays beside it, saying why.
    CompressResult placed(const QString& output, const QString& original, qint64 before) const;
    void setFileProgress(qsizetype index, qsizetype count, double fraction);
    void setPicked(const QList<PickedFile>& picked);
    void setResults(const QList<CompressResult>& results);
    void setWorking(bool working);
    void setOverallProgress(double progress);
    void setCurrentName(const QString& name);

    UserDefaults& m_defaults;
    FilePicker& m_picker;
    double m_quality;
    bool m_resizeEnabled;
    double m_maxDimension;
    bool m_stripMetadata;
    bool m_replaceOriginals;
    VideoQuality m_videoQuality;
    QList<PickedFile> m_picked;
    QList<CompressResult> m_results;
    bool m_working = false;
    double m_overallProgress = 0;
    QString m_currentName;
    QList<PickedFile> m_run;  // the run's own copy of the queue
    qsizetype m_started = 0;  // files of the run started
    qsizetype m_reported = 0; // results handed on, in order
    qsizetype m_running = 0;
    bool m_runningAlone = false;
    QMap<qsizetype, CompressResult> m_early; // finished before an earlier file
    MediaEngine& m_engine;
    // Last, so it goes first: its jobs are cancelled and joined while the tool is still whole.
    std::unique_ptr<MediaWorker> m_worker;
};
