#pragma once

#include "platform/calendar/CalendarFileReader.h"
#include "platform/modules/EngineLog.h"

#include <QHash>
#include <QString>

#include <memory>

// iCalendar files read with libical. Unreadable, garbage, oversized or too deeply nested files, and
// anything but regular files, read as no events; over-long lines are cut. One read spends a bounded
// number of recurrence steps and a bounded time, shared out over the files: a file that wants more
// than its share is cut short, alone, and said so in the log and in what the read returns.
class IcsCalendarFileReader : public CalendarFileReader {
public:
    explicit IcsCalendarFileReader(EngineLog log);
    ~IcsCalendarFileReader() override;

    CalendarRead events(const QStringList& paths, const QDateTime& from, const QDateTime& to,
                        std::stop_token stop) override;

    struct ParsedFile;

private:
    // The file's parse, from the cache while the file is unchanged; null when `stop` came meanwhile.
    const ParsedFile* load(const QString& path, const std::stop_token& stop);

    EngineLog m_log;
    QHash<QString, std::shared_ptr<ParsedFile>> m_files;
};

// The calendar module's factory.
extern "C" CalendarFileReader* quinbleCreateCalendarFileReader(EngineLog log);
