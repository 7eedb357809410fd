#pragma once

#include "core/FileLog.h"

#include <QFile>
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
    // What the file log has written so far ("" before its first line).
    static QString loggedText() {
        FileLog::shared().drain();
        QFile file(FileLog::shared().logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
