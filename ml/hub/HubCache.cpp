/*
 * Lays out one repository's files on disk and publishes a snapshot through a ref file. writeRef()
 * records the commit with the size and path of each file; completeSnapshot() reads that back and
 * tests the disk against it, so a model can be found without the network. A new ref takes its
 * final name through syncAndRename().
 */
#include "ml/hub/HubCache.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Makes a rename inside the folder last through a power loss. This is a best effort: a folder that
// cannot be opened is passed over.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

HubCache::HubCache(QString root, HubRepoId repo)
    : m_repoFolder(QDir(root).filePath(repo.folderName())) {}

QString HubCache::defaultRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Quinble/models"));
}

QString HubCache::snapshotFolder(const QString& commit) const {
    return QDir(m_repoFolder).filePath(commit);
}

QString HubCache::filePath(const QString& commit, const QString& path) const {
    return QDir(snapshotFolder(commit)).filePath(path);
}

bool HubCache::isComplete(const QString& commit, const HubFile& file) const {
    const QFileInfo info(filePath(commit, file.path));
    return info.isFile() && info.size() == file.size;
}

QString HubCache::refPath(const QString& revision) const {
    return QDir(m_repoFolder).filePath(QStringLiteral("refs/") + revision);
}

bool HubCache::writeRef(const QString& revision, const QString& commit, const std::vector<HubFile>& files,
                        QString* error) const {
    const QString path = refPath(revision);
    QDir().mkpath(QFileInfo(path).path());
    // The temporary sits beside the ref, so the rename stays within one file system and replaces
    // an older ref in one step.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    QByteArray text = commit.toUtf8() + '\n';
    for (const HubFile& file : files)
        text += QByteArray::number(file.size) + '\t' + file.path.toUtf8() + '\n';
    if (!temp.open() || temp.write(text) != text.size() || !syncAndRename(temp, path)) {
        *error = QStringLiteral("Could not write the model cache's reference: %1").arg(temp.errorString());
        return false;
    }
    return true;
}

QString HubCache::completeSnapshot(const QString& revision) const {
    QFile ref(refPath(revision));
    if (!ref.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = ref.readAll().split('\n');
    const QString commit = QString::fromUtf8(lines.value(0));
    if (!isSafeCommit(commit) || !QFileInfo(snapshotFolder(commit)).isDir())
        return {};
    // The text ends in a newline, so the split leaves an empty last line to skip. One unreadable
    // line, or one file gone or of another size, rejects the whole snapshot.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const qsizetype tab = lines[i].indexOf('\t');
        bool sized = false;
        HubFile file{QString::fromUtf8(lines[i].mid(tab + 1)), lines[i].left(tab).toLongLong(&sized), {}, {}};
        if (tab < 0 || !sized || !isSafeListedName(file.path) || !isComplete(commit, file))
            return {};
    }
    return snapshotFolder(commit);
}

// The contents must be on the disk before the name changes: in the other order a crash could leave
// the final name on missing data.
bool HubCache::syncAndRename(QFile& temp, const QString& finalPath) {
    if (!temp.flush() || ::fsync(temp.handle()) != 0)
        return false;
    if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                    QFile::encodeName(finalPath).constData()) != 0)
        return false;
    // The old name is gone by now. When a step above fails, automatic removal stays on and clears
    // the temporary.
    if (auto* temporary = qobject_cast<QTemporaryFile*>(&temp))
        temporary->setAutoRemove(false);
    syncFolder(QFileInfo(finalPath).path());
    return true;
}
