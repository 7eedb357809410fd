#pragma once

#include "ml/hub/HubListing.h"
#include "ml/hub/HubNames.h"

#include <QString>

class QFile;

// The local store of one repository: `<root>/<ns>--<name>/<commit>/<path>` for the files and
// `<root>/<ns>--<name>/refs/<revision>` naming the commit. The ref is written only once every file
// of the snapshot is complete, so a ref always points at a whole snapshot.
class HubCache {
public:
    HubCache(QString root, HubRepoId repo);

    // $XDG_CACHE_HOME/Quinble/models
    static QString defaultRoot();

    QString snapshotFolder(const QString& commit) const;
    QString filePath(const QString& commit, const QString& path) const;
    // Files only ever reach their final path checked, so the size tells a complete one.
    bool isComplete(const QString& commit, const HubFile& file) const;
    bool writeRef(const QString& revision, const QString& commit, const std::vector<HubFile>& files,
                  QString* error) const;
    // The snapshot folder the revision's ref names when every file it lists is present, else empty.
    QString completeSnapshot(const QString& revision) const;

    // Flushes `temp` to the disk and renames it over `finalPath`, then syncs the folder.
    static bool syncAndRename(QFile& temp, const QString& finalPath);

private:
    QString refPath(const QString& revision) const;

    QString m_repoFolder;
};
