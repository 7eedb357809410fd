#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// An xdg-open first on PATH that writes each argument it got on a line of its own.
class FakeXdgOpen {
public:
    FakeXdgOpen() {
        m_record = m_dir.filePath("arguments");
        QFile script(m_dir.filePath("xdg-open"));
        script.open(QIODevice::WriteOnly);
        script.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"" +
            m_record.toLocal8Bit() + "\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", m_dir.path().toLocal8Bit() + ":" + m_oldPath);
    }
    ~FakeXdgOpen() { qputenv("PATH", m_oldPath); }

    // The arguments of the one run, once it has written them; empty when it never ran.
    QStringList arguments(int waitMs) const {
        for (int waited = 0; waited <= waitMs; waited += 20) {
            QFile record(m_record);
            if (record.open(QIODevice::ReadOnly))
                return QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts);
            QThread::msleep(20);
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QString m_record;
    QByteArray m_oldPath;
};
