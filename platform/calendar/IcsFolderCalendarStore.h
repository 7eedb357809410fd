#pragma once

#include "platform/calendar/CalendarFileReader.h"
#include "platform/calendar/CalendarStore.h"
#include "platform/modules/EngineModule.h"

#include <QString>

class LinkOpener;

// Calendars read from iCalendar files: *.ics under $XDG_DATA_HOME/Quinble/Calendars (two
// folder levels deep, symbolic links followed, so a synced vdir can be linked there) and the desktop
// calendar server's local calendars, $XDG_DATA_HOME/evolution/calendar/*/calendar.ics. Read only. The files
// are read by the calendar module (libical), loaded on the first read of events; without it there are none.
class IcsFolderCalendarStore : public CalendarStore {
public:
    // Folders for the user to look at open through `opener`.
    IcsFolderCalendarStore(QString dataHome, LinkOpener& opener,
                           QString modulePath = engineModulePath(QStringLiteral("quinble-calendar")));
    ~IcsFolderCalendarStore() override;

    // $XDG_DATA_HOME, or ~/.local/share.
    static QString standardDataHome();
    QString calendarsFolder() const;

    CalendarAccess access() const override;
    void requestFullAccess(std::function<void(bool granted, std::optional<QString> error)> done) override;
    bool openAccessSettings() override;
    CalendarRead events(const QDateTime& from, const QDateTime& to, std::stop_token stop = {}) override;

private:
    QStringList calendarFiles() const;

    QString m_dataHome;
    LinkOpener& m_opener;
    ModuleEngine<CalendarFileReader> m_reader;
};
