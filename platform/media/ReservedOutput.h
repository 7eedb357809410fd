#pragma once

#include "platform/media/ReservationRecord.h"

#include <QString>

#include <memory>

// An output file beside its source, written safely: its final name is reserved at once (created
// empty, exclusively, never through a link), the data goes to a hidden temporary file in the same
// folder, and only a commit puts it under the final name. Dropped without a commit, both are removed;
// should the process die first, a note in `recordFolder` lets the next launch remove them.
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

private:
    void discard();

    QString m_path;
    QString m_temporary;
    int m_fd = -1;
    bool m_committed = false;
    std::unique_ptr<ReservationRecord> m_record;
};
