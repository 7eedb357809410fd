#pragma once

#include <QString>

// The note of one output still being written: its reserved name and the hidden partial file beside
// it, kept in a folder of such notes until the output is handed over or removed. The writing process
// holds a lock on its note, which ends with the process, so a note nobody holds is what an export
// killed mid-way left behind.
class ReservationRecord {
public:
    // $XDG_STATE_HOME/Quinble/Reservations
    static QString standardFolder();
    // At launch: removes the two files of every note nobody holds, when they are still the very files
    // noted (the reserved name still empty, or holding the partial file committed under it), and the
    // note; touches nothing else.
    static void removeLeftovers(const QString& folder);

    // Notes the two files; a note that cannot be written is left out, and the export goes on.
    ReservationRecord(const QString& folder, const QString& reserved, const QString& partial);
    // Drops the note.
    ~ReservationRecord();
    ReservationRecord(const ReservationRecord&) = delete;
    ReservationRecord& operator=(const ReservationRecord&) = delete;

private:
    QString m_path;
    int m_fd = -1;
};
