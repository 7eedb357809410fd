#pragma once

#include "platform/calendar/CalendarFileReader.h"
#include "platform/modules/EngineLog.h"

#include <QHash>
#include <QString>

#include <memory>

// iCalendar files read with libical. Unreadable or garbage files, and anything but regular files, read as
// no events; files larger than a calendar may be, or nested deeper than any calendar, are refused; over-long
// lines are cut. Each file is kept parsed until it changes (its identity: device, inode, size and
// modification time), with its occurrences over a span of two days, so an unchanged file costs a refresh
// next to nothing. Parsing and recurrences are bounded per file and per rule, never by time nor shared
// with other files, so one file's cost never takes another's meetings away: what a file loses to its
// bounds is said in the log and in what the read returns.
class IcsCalendarFileReader : public CalendarFileReader {
public:
    explicit IcsCalendarFileReader(EngineLog log);
    ~IcsCalendarFileReader() override;

    CalendarRead events(const QStringList& paths, const QDateTime& from, const QDateTime& to,
                        std::stop_token stop) override;

    struct CachedFile;

private:
    // The file as read, from the cache while it is unchanged and read from no later than `from`; null
    // when it is gone or `stop` came meanwhile.
    CachedFile* load(const QString& path, qint64 from, const std::stop_token& stop);
    // Its occurrences over a span that holds [from, to), unless it holds them already.
    void expand(CachedFile& file, const QString& path, qint64 from, qint64 to, const std::stop_token& stop);

    EngineLog m_log;
    QHash<QString, std::shared_ptr<CachedFile>> m_files;
};

// The calendar module's factory.
extern "C" CalendarFileReader* quinbleCreateCalendarFileReader(EngineLog log);
