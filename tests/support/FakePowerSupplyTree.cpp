/*
 * Builds a power supply folder tree out of ordinary files, so code that reads and writes battery
 * attributes can run against it. Supplies are folders, attributes are files ending in a newline,
 * and refused writes come from the file system's immutable flag. Marked paths are remembered so
 * the destructor can unmark them.
 */
#include "support/FakePowerSupplyTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Members are destroyed after this body, so m_dir is still usable here. The loop walks a copy
// because refuseWrites() removes each path from m_refusing.
FakePowerSupplyTree::~FakePowerSupplyTree() {
    // Marked files could not be removed with the folder.
    for (const QString& path : QStringList(m_refusing)) {
        const QFileInfo file(path);
        refuseWrites(file.dir().dirName(), file.fileName(), false);
    }
}

QString FakePowerSupplyTree::folder(const QString& supply) const {
    return m_dir.filePath("class/power_supply/" + supply);
}

void FakePowerSupplyTree::addSupply(const QString& supply, const QMap<QString, QString>& attributes) {
    QDir().mkpath(folder(supply));
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        write(supply, it.key(), it.value());
}

void FakePowerSupplyTree::write(const QString& supply, const QString& attribute, const QString& value) {
    QFile file(folder(supply) + '/' + attribute);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((value + '\n').toUtf8());
}

// The current choice stands in brackets: "auto" writes "[auto] inhibit-charge force-discharge".
void FakePowerSupplyTree::listBehaviour(const QString& supply, const QString& current) {
    QStringList listing{"auto", "inhibit-charge", "force-discharge"};
    for (QString& behaviour : listing) {
        if (behaviour == current)
            behaviour = '[' + behaviour + ']';
    }
    write(supply, "charge_behaviour", listing.join(' '));
}

QString FakePowerSupplyTree::read(const QString& supply, const QString& attribute) const {
    QFile file(folder(supply) + '/' + attribute);
    // A missing file and an empty one both read as an empty string; exists() tells them apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool FakePowerSupplyTree::exists(const QString& supply, const QString& attribute) const {
    return QFile::exists(folder(supply) + '/' + attribute);
}

bool FakePowerSupplyTree::refuseWrites(const QString& supply, const QString& attribute, bool refuse) {
    const QString path = folder(supply) + '/' + attribute;
    // Opened read-only because an immutable file can't be opened for writing, which would make
    // unmarking impossible. Setting the flag needs a privilege and a file system that supports it,
    // so callers check the result.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = refuse ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    m_refusing.removeAll(path);
    if (done && refuse)
        m_refusing << path;
    return done;
}
