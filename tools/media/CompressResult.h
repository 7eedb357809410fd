#pragma once

#include <QString>
#include <QUuid>

// The outcome of one file of a compress run.
struct CompressResult {
    QUuid id;
    QString name;      // the output's file name, or the original's when it was replaced or failed
    qint64 before = 0; // bytes of the original before the run
    qint64 after = 0;  // bytes of the file named by `name`; 0 for a failed file
    bool failed = false;
    QString reason; // a failed file's: what the output could not have kept; may be empty
    QString note;   // a file that did not fail but whose original stays as it was: why
    QString source; // the original's file name

    // The whole per cent saved, halves away from zero, below 0 for a file that grew; 0 when nothing was
    // saved: a failure, an original that stays as it was (a note) or a size unknown.
    int savedPercent() const;
    // The bytes saved (below 0 for a file that grew), on the same terms.
    qint64 savedBytes() const;
};
