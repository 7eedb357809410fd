#pragma once

#include <QString>

// What a snapshot fetch answers: the local folder holding the files, or why there is none.
struct HubSnapshot {
    QString folder;
    QString error;

    bool ok() const { return error.isEmpty(); }
};
