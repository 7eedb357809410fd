#pragma once

#include "platform/calendar/CalendarFileReader.h"
#include "platform/modules/EngineLog.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

#include <sys/stat.h>

// iCalendar files read with libical. Garbage files, and anything but regular files, read as no events; a
// file that cannot be opened or read is named, and tried again at each read until it reads; files larger than
// a calendar may be, or nested deeper than any calendar, are refused; over-long lines are cut. Each file is
// kept parsed until it changes (its identity: device, inode, size and modification time), with its
// occurrences over a span of two days, so an unchanged file costs a refresh next to nothing. Parsing and
// recurrences are bounded per file and per rule, never by time nor shared with other files, so one file's
// cost never takes another's meetings away: what a file loses to its bounds is said in the log and in what
// the read returns.
class IcsCalendarFileReader : public CalendarFileReader {
public:
    explicit IcsCalendarFileReader(EngineLog log);
    ~IcsCalendarFileReader() override;

    CalendarRead events(const QStringList& paths, const QDateTime& from, const QDateTime& to,
                        std::stop_token stop, const CalendarReadProgress& progress,
                        const QSet<QString>& readFirst = {}) override;
    QSet<QString> filesWithMeetingsAhead() const override;

    struct CachedFile;

private:
    using FolderColors = QHash<QString, std::optional<QColor>>;

    // The file kept for `path` while it is still the one `info` describes, read from no later than `from`.
    CachedFile* current(const QString& path, const struct stat& info, qint64 from) const;
    // The file read afresh and kept; null when it is gone or `stop` came meanwhile. A file that cannot be
    // read is not kept.
    std::shared_ptr<CachedFile> load(const QString& path, const struct stat& info, qint64 from,
                                     const std::stop_token& stop);
    // Adds what the file holds over [from, to) to `read`.
    void readFile(const QString& path, CachedFile& file, qint64 from, qint64 to, const std::stop_token& stop,
                  FolderColors& folderColors, CalendarRead& read);
    // Its occurrences over a span that holds [from, to), unless it holds them already.
    void expand(CachedFile& file, const QString& path, qint64 from, qint64 to, const std::stop_token& stop);

    EngineLog m_log;
    QHash<QString, std::shared_ptr<CachedFile>> m_files;
    // Files that could not be read at their last read, each said in the log once until it reads.
    QSet<QString> m_unreadable;
};

// The calendar module's factory.
extern "C" CalendarFileReader* quinbleCreateCalendarFileReader(EngineLog log);
