#pragma once

#include "core/FileLog.h"

#include <QTemporaryDir>

// Points the process-wide file log at a fresh folder for one test and back afterwards.
class TempLogFolder {
public:
    TempLogFolder() {
        m_previous = FileLog::shared().folder();
        FileLog::shared().drain();
        FileLog::shared().setFolder(m_dir.path() + "/logs");
    }
    ~TempLogFolder() {
        FileLog::shared().drain();
        FileLog::shared().setFolder(m_previous);
    }
    QString folder() const { return m_dir.path() + "/logs"; }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
