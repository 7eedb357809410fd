/*
 * Turns desktop file ids into entries and file paths back into ids over an ordered list of
 * folders. find goes from id to file and entryAt from file to id through idOf; both leave the
 * parsing to DesktopEntry::fromFile. The two directions must agree, so find compares a nested
 * file's idOf with the id asked for.
 */
#include "platform/apps/ApplicationDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

ApplicationDirectory::ApplicationDirectory(QStringList folders)
    : m_folders(std::move(folders)) {}

ApplicationDirectory ApplicationDirectory::standard() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset and an empty variable read the same here, so both take the default.
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + "/.local/share";
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders = {dataHome + "/applications"};
    for (const QString& dir : dataDirs.split(':', Qt::SkipEmptyParts))
        folders.append(dir + "/applications");
    return ApplicationDirectory(folders);
}

std::optional<DesktopEntry> ApplicationDirectory::find(const QString& id) const {
    // An entry picked outside the folders is known by its path.
    if (QFileInfo(id).isAbsolute() && id.endsWith(QLatin1String(".desktop")))
        return QFileInfo(id).isFile() ? DesktopEntry::fromFile(id, id) : std::nullopt;
    if (id.isEmpty() || id.contains('/'))
        return std::nullopt;
    for (const QString& folder : m_folders) {
        const QString direct = folder + '/' + id;
        // The first folder with this file decides: when fromFile rejects it, as for an entry with
        // Hidden=true, the result is none and later folders are not searched.
        if (QFileInfo::exists(direct))
            return DesktopEntry::fromFile(direct, id);
        // Entries in subfolders have ids with the folder separators turned into dashes.
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (idOf(path) == id)
                return DesktopEntry::fromFile(path, id);
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> ApplicationDirectory::entryAt(const QString& path) const {
    return DesktopEntry::fromFile(path, idOf(path));
}

QString ApplicationDirectory::pickerFolder() const {
    for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it) {
        if (QFileInfo(*it).isDir())
            return *it;
    }
    return QDir::homePath();
}

QString ApplicationDirectory::idOf(const QString& path) const {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const QString& folder : m_folders) {
        // With the folder /usr/share/applications, the file
        // /usr/share/applications/kde/foo.desktop becomes kde-foo.desktop. The slash at the end
        // keeps a sibling such as applications-old from matching.
        const QString prefix = QDir(folder).absolutePath() + '/';
        if (absolute.startsWith(prefix))
            return absolute.mid(prefix.size()).replace('/', '-');
    }
    return absolute;
}
