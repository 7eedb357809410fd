#pragma once

#include "platform/apps/ProcessList.h"

#include <sys/types.h>

// Reads the user's processes from procfs: every numeric folder owned by the user.
class ProcProcessList : public ProcessList {
public:
    explicit ProcProcessList(QString procRoot = QStringLiteral("/proc"));

    QList<UserProcess> processes() const override;

private:
    QString m_procRoot;
    uid_t m_uid;
};
