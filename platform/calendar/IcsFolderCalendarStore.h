#pragma once

#include "platform/calendar/CalendarStore.h"

#include <QHash>
#include <QString>

#include <memory>

class LinkOpener;

// Calendars read with libical from iCalendar files: *.ics under $XDG_DATA_HOME/Quinble/Calendars (two
// folder levels deep, symbolic links followed, so a synced vdir can be linked there) and the desktop
// calendar server's local calendars, $XDG_DATA_HOME/evolution/calendar/*/calendar.ics. Read only. A
// file is parsed again only when its size or modification time changed.
class IcsFolderCalendarStore : public CalendarStore {
public:
    // Folders for the user to look at open through `opener`.
    IcsFolderCalendarStore(QString dataHome, LinkOpener& opener);
    ~IcsFolderCalendarStore() override;

    // $XDG_DATA_HOME, or ~/.local/share.
    static QString standardDataHome();
    QString calendarsFolder() const;

    CalendarAccess access() const override;
    void requestFullAccess(std::function<void(bool granted, std::optional<QString> error)> done) override;
    bool openAccessSettings() override;
    QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override;

    struct ParsedFile;

private:
    QStringList calendarFiles() const;
    const ParsedFile* load(const QString& path);

    QString m_dataHome;
    LinkOpener& m_opener;
    QHash<QString, std::shared_ptr<ParsedFile>> m_files;
};
