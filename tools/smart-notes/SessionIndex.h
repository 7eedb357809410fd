#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

// What the history lists of each saved meeting, without its transcript. Kept in a cache beside the
// capture folder and checked against every session file's identity, so a long history is read once,
// not at every opening of the page; a file that is new or changed is read again, and one that could
// not be read is tried again at every reading.
class SessionIndex {
public:
    struct Entry {
        QUuid id;
        QDateTime date;
        QString title;
        double duration = 0;
        QString engine;
        QString path; // its file, which an edit by hand may have named other than by its id

        bool operator==(const Entry&) const = default;
        QString durationText() const;
    };
    // A session file that is there but could not be read, and the system's reason.
    struct Unreadable {
        QString path;
        QString reason;

        bool operator==(const Unreadable&) const = default;
    };
    struct Listing {
        QList<Entry> entries;
        QList<Unreadable> unreadable; // in the folder's order
    };

    // Every readable session, newest first (ties in the folder's order), as the store's loadAll
    // would list them, and the files that could not be read this time.
    static Listing load();
    // Where the cache lies ($XDG_CACHE_HOME/Quinble/sessions.index).
    static QString cachePath();
};
