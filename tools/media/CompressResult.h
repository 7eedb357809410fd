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

    // The whole per cent saved, halves away from zero; 0 for a file that grew, stayed or has no size.
    int savedPercent() const;
};
