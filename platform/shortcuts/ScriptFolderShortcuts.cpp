/*
 * Runs and lists the user's scripts from one folder. Listing and running both go through
 * isRunnable, which checks the name and then the file's type, owner and mode, so the list holds
 * just what runShortcut would accept at that moment. Nothing is cached: each call looks at the
 * disk again.
 */
#include "platform/shortcuts/ScriptFolderShortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

QString ScriptFolderShortcuts::standardFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quinble/Shortcuts";
}

ScriptFolderShortcuts::ScriptFolderShortcuts(QString folder, uid_t owner, QString opener)
    : m_folder(std::move(folder))
    , m_owner(owner)
    , m_opener(std::move(opener)) {}

bool ScriptFolderShortcuts::runShortcut(const QString& name) {
    // Checked again at each run, since the file may have changed since it was listed.
    if (!isRunnable(name))
        return false;
    QProcess process;
    process.setProgram(m_folder + "/" + name);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The script runs on its own and may outlive this process; true means it started, not that it
    // succeeded.
    return process.startDetached();
}

QStringList ScriptFolderShortcuts::listShortcuts() const {
    QStringList names;
    // Hidden files are included because runShortcut accepts names with a leading dot; isRunnable
    // drops the links and special files that these filters let in.
    const QStringList entries =
        QDir(m_folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& name : entries) {
        if (isRunnable(name))
            names.append(name);
    }
    return names;
}

void ScriptFolderShortcuts::openFolder() {
    // A folder that already exists keeps the permissions its user gave it.
    if (!QFileInfo::exists(m_folder)) {
        QDir().mkpath(m_folder);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcess process;
    process.setProgram(m_opener);
    process.setArguments({m_folder});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

// lstat, so a link is judged as a link and never followed.
bool ScriptFolderShortcuts::isRunnable(const QString& name) const {
    if (!isValidShortcutName(name))
        return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(m_folder + "/" + name).constData(), &info) != 0)
        return false;
    // Modes 0700 and 0755 pass; 0775 fails because the group may write, and 0644 because the owner
    // can't execute it.
    return S_ISREG(info.st_mode) && info.st_uid == m_owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (info.st_mode & S_IXUSR) != 0;
}

bool isValidShortcutName(const QString& name) {
    // The NUL test matters because lstat takes a C string: "a", NUL, "b" would be judged as the
    // file "a".
    return !name.isEmpty() && !name.contains('/') && !name.contains(QChar(0)) && !name.startsWith('-') &&
           name != "." && name != "..";
}
