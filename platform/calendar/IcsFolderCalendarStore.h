#pragma once

#include "platform/calendar/CalendarFileReader.h"
#include "platform/calendar/CalendarStore.h"
#include "platform/modules/EngineModule.h"

#include <QSet>
#include <QString>

#include <optional>

class LinkOpener;

// Calendars read from iCalendar files: *.ics under $XDG_DATA_HOME/Quinble/Calendars (two
// folder levels deep, symbolic links followed, so a synced vdir can be linked there) and the desktop
// calendar server's local calendars, $XDG_DATA_HOME/evolution/calendar/*/calendar.ics. Read only. The files
// are read by the calendar module (libical), loaded on the first read of events; without it there are none.
// Each file is read once, by its real path, however many links lead to it; files deeper than the folder
// levels searched, or beyond the most files read, are named in the read and in the log. The files that held
// meetings ahead are kept in `readFirstFile`, when given, and read first at the next launch.
class IcsFolderCalendarStore : public CalendarStore {
public:
    // Calendar files read at most: far more than years of a calendar synced one event per file hold.
    static constexpr int kMaxFiles = 200000;
    // Folder levels searched below the calendars folder.
    static constexpr int kMaxDepth = 2;

    // Folders for the user to look at open through `opener`.
    IcsFolderCalendarStore(QString dataHome, LinkOpener& opener,
                           QString modulePath = engineModulePath(QStringLiteral("quinble-calendar")),
                           int maxFiles = kMaxFiles, QString readFirstFile = {});
    ~IcsFolderCalendarStore() override;

    // $XDG_DATA_HOME, or ~/.local/share.
    static QString standardDataHome();
    // In the user's cache folder.
    static QString standardReadFirstFile();
    QString calendarsFolder() const;

    CalendarAccess access() const override;
    void requestFullAccess(std::function<void(bool granted, std::optional<QString> error)> done) override;
    bool openAccessSettings() override;
    CalendarRead events(const QDateTime& from, const QDateTime& to, std::stop_token stop = {},
                        const CalendarReadProgress& progress = {}) override;

    // The calendar files to read, in the order they are read, and those the listing leaves out.
    struct Listing {
        QStringList files;
        QList<CalendarLeftOut> leftOut;
    };

private:
    Listing calendarFiles() const;
    // Logs what the listing leaves out when it differs from what was logged last.
    void logLeftOut(const QList<CalendarLeftOut>& leftOut);
    // The files to read first that the last run kept; none when there are none or they cannot be read.
    QSet<QString> loadReadFirst() const;
    void saveReadFirst() const;

    QString m_dataHome;
    LinkOpener& m_opener;
    int m_maxFiles;
    QString m_readFirstFile;
    std::optional<QSet<QString>> m_readFirst; // loaded at the first read
    ModuleEngine<CalendarFileReader> m_reader;
    QList<CalendarLeftOut> m_loggedLeftOut;
};
