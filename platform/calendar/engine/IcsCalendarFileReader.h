#pragma once

#include "platform/calendar/CalendarFileReader.h"
#include "platform/modules/EngineLog.h"

#include <QHash>
#include <QString>

#include <memory>

// iCalendar files read with libical. Unreadable, garbage, oversized or too deeply nested files, and
// anything but regular files, read as no events. One read spends a bounded number of recurrence steps
// and a bounded time; what is left is skipped, and said so in the log.
class IcsCalendarFileReader : public CalendarFileReader {
public:
    explicit IcsCalendarFileReader(EngineLog log);
    ~IcsCalendarFileReader() override;

    QList<CalendarEvent> events(const QStringList& paths, const QDateTime& from,
                                const QDateTime& to) override;

    struct ParsedFile;

private:
    const ParsedFile* load(const QString& path);

    EngineLog m_log;
    QHash<QString, std::shared_ptr<ParsedFile>> m_files;
};

// The calendar module's factory.
extern "C" CalendarFileReader* quinbleCreateCalendarFileReader(EngineLog log);
