#pragma once

#include <QString>
#include <QUuid>

enum class JobStatus { running, done, failed };

// One row of the convert queue.
struct ConvertJob {
    QUuid id;
    QString name; // the source's file name
    JobStatus status = JobStatus::running;
    QString detail;

    friend bool operator==(const ConvertJob&, const ConvertJob&) = default;
};
