#pragma once

#include "tools/smart-notes/MeetingSession.h"

#include <QString>
#include <QUuid>

// Where a file-sync tool puts its conflict copy of a saved meeting: beside it, under the same id.
inline QString conflictCopyPath(const QUuid& id) {
    return MeetingSession::sessionsFolder() + "/" + id.toString(QUuid::WithoutBraces).toUpper() +
           ".sync-conflict-20260301-101500-ABCDEFG.json";
}
