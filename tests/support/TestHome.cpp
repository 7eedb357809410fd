/*
 * Creates one folder per XDG variable under a temporary home and points the process environment at
 * them. With no temporary folder it leaves the environment as it was, so a caller has to check
 * isValid before relying on the isolation.
 */
#include "support/TestHome.h"

#include <QDir>
#include <QFile>

const QStringList TestHome::kFolderVariables = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                                "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

TestHome::TestHome() {
    if (!m_dir.isValid())
        return;
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    for (const QString& variable : kFolderVariables) {
        const QString folder = m_dir.filePath(variable);
        QDir().mkpath(folder);
        // The runtime folder must be the user's alone, or libraries refuse it.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(variable.toLatin1().constData(), QFile::encodeName(folder));
    }
}
