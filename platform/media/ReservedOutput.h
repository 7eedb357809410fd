#pragma once

#include "platform/media/ReservationRecord.h"

#include <QString>

#include <memory>

#include <sys/types.h>

// An output file beside its source, written safely: its final name is reserved at once (created
// empty, exclusively, never through a link), the data goes to a hidden temporary file in the same
// folder, and only a commit puts it under the final name. It counts as delivered once kept: dropped
// before that, what it wrote is removed, committed or not; should the process die first, a note in
// `recordFolder` lets the next launch remove it.
class ReservedOutput {
public:
    // Reserves the first free name beside `source` (MediaConverter::uniqueOutputURL).
    ReservedOutput(const QString& source, const QString& ext,
                   const QString& recordFolder = ReservationRecord::standardFolder());
    ~ReservedOutput();
    ReservedOutput(const ReservedOutput&) = delete;
    ReservedOutput& operator=(const ReservedOutput&) = delete;

    // -1 when the name or the temporary file could not be made.
    int descriptor() const { return m_fd; }
    // The final name; empty when none could be reserved.
    QString path() const { return m_path; }
    // Syncs the data and renames it over the reservation; false (and both gone) when that fails.
    bool commit();
    // After a commit, once its owner has the file: from now on it stays.
    void keep();

private:
    void discard();

    QString m_path;
    QString m_temporary;
    int m_fd = -1;
    bool m_committed = false;
    bool m_kept = false;
    // The written file, to remove it only while it is still the one committed.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::unique_ptr<ReservationRecord> m_record;
};
