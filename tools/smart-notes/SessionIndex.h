#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

// What the history lists of each saved meeting, without its transcript. Kept in a cache beside the
// capture folder and checked against every session file's identity, so a long history is read once,
// not at every opening of the page; a file that is new or changed is read again.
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

    // Every readable session, newest first (ties in the folder's order), as the store's loadAll
    // would list them.
    static QList<Entry> load();
    // Where the cache lies ($XDG_CACHE_HOME/Quinble/sessions.index).
    static QString cachePath();
};
