#pragma once

#include "platform/calendar/CalendarFileReader.h"
#include "platform/modules/EngineLog.h"

#include <QHash>
#include <QString>

#include <memory>

// iCalendar files read with libical. Unreadable, garbage or oversized files read as no events.
class IcsCalendarFileReader : public CalendarFileReader {
public:
    IcsCalendarFileReader();
    ~IcsCalendarFileReader() override;

    QList<CalendarEvent> events(const QStringList& paths, const QDateTime& from,
                                const QDateTime& to) override;

    struct ParsedFile;

private:
    const ParsedFile* load(const QString& path);

    QHash<QString, std::shared_ptr<ParsedFile>> m_files;
};

// The calendar module's factory.
extern "C" CalendarFileReader* quinbleCreateCalendarFileReader(EngineLog log);
