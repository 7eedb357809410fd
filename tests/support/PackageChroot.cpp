/*
 * Builds a throwaway system root out of mounts and runs commands in it through chroot. The
 * constructor stacks the mounts so that each rests on the one before: a private namespace, a
 * tmpfs, the overlay on it, then the folders inside the overlay. A failed mount leaves its reason
 * in m_error and ends the construction, so callers look at error() before they run anything. The
 * destructor takes the whole stack down at once.
 */
#include "support/PackageChroot.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

PackageChroot::PackageChroot(const QString& sysfs, const QStringList& shared) {
    // Mounts made from here on are this thread's and its children's only.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_error = QStringLiteral("no mount namespace of its own: ") + std::strerror(errno);
        return;
    }
    // The overlay's writable layer lives on a tmpfs, which also keeps it out of the lower layer.
    const QString base = m_base.path();
    if (!mount("tmpfs", base, "tmpfs", 0, "mode=0755"))
        return;
    // Until it is unmounted again, removing the folder would reach through the mounts below it.
    m_base.setAutoRemove(false);
    // Set before the overlay is tried, so a later failure still has its tmpfs unmounted by the
    // destructor.
    m_mounted = true;
    for (const char* folder : {"/upper", "/work", "/root"})
        QDir().mkpath(base + folder);
    m_root = base + "/root";
    // The chain stops at the first failure and its order matters: the later targets lie inside the
    // overlay, and devpts needs the /dev/pts that makeDevices() creates.
    if (!mount("overlay", m_root, "overlay", 0,
               "lowerdir=/,upperdir=" + base + "/upper,workdir=" + base + "/work") ||
        !mount("tmpfs", m_root + "/run", "tmpfs", 0, "mode=0755") ||
        !mount("proc", m_root + "/proc", "proc", 0) || !makeDevices() ||
        !mount("devpts", m_root + "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") ||
        !mount(sysfs, m_root + "/sys", nullptr, MS_BIND))
        return;
    // Unlike the rest of the root, a bind mount is the real folder, so what is written here does
    // reach the machine.
    for (const QString& folder : shared) {
        QDir().mkpath(m_root + folder);
        if (!mount(folder, m_root + folder, nullptr, MS_BIND))
            return;
    }
}

// MNT_DETACH works even while files inside are open. If it fails, auto-remove stays off and the
// folder is left behind, because deleting it could reach the shared folders.
PackageChroot::~PackageChroot() {
    // Every mount below goes with the tmpfs; the folder is empty again.
    if (m_mounted && ::umount2(QFile::encodeName(m_base.path()).constData(), MNT_DETACH) == 0)
        m_base.setAutoRemove(true);
}

// A /dev of its own with the few devices package tools open, none of the machine's.
bool PackageChroot::makeDevices() {
    const QString dev = m_root + "/dev";
    if (!mount("tmpfs", dev, "tmpfs", MS_NOSUID, "mode=0755") || !QDir().mkpath(dev + "/pts"))
        return false;
    const struct {
        const char* name;
        unsigned minor;
    } devices[] = {{"null", 3}, {"zero", 5}, {"full", 7}, {"random", 8}, {"urandom", 9}};
    for (const auto& device : devices) {
        const QByteArray path = QFile::encodeName(dev + '/' + device.name);
        // The umask cuts mknod's mode, for example 0666 to 0644 under 022, so chmod sets it again.
        if (::mknod(path.constData(), S_IFCHR | 0666, makedev(1, device.minor)) != 0 ||
            ::chmod(path.constData(), 0666) != 0) {
            m_error = QStringLiteral("making %1: %2").arg(QString::fromUtf8(path), std::strerror(errno));
            return false;
        }
    }
    // The target is relative and dangles until the constructor mounts devpts on pts.
    return QFile::link("pts/ptmx", dev + "/ptmx");
}

bool PackageChroot::mount(const QString& source, const QString& target, const char* type, unsigned long flags,
                          const QString& options) {
    const QByteArray data = options.toUtf8();
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), type, flags,
                options.isEmpty() ? nullptr : data.constData()) == 0)
        return true;
    m_error = QStringLiteral("mounting %1 on %2: %3").arg(source, target, std::strerror(errno));
    return false;
}

void PackageChroot::prepare(QProcess& process, const QStringList& command,
                            const QStringList& environment) const {
    // Starts empty, so the test's own variables stay out. Later entries replace these defaults,
    // and only the first "=" splits: "OPTS=a=b" sets OPTS to "a=b".
    QProcessEnvironment env;
    env.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    env.insert("LANG", "C.UTF-8");
    env.insert("DEBIAN_FRONTEND", "noninteractive");
    for (const QString& entry : environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(env);
    process.setProgram("/usr/sbin/chroot");
    process.setArguments(QStringList{m_root} + command);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
}

qint64 PackageChroot::startDetached(const QStringList& command) const {
    QProcess process;
    prepare(process, command, {});
    qint64 pid = 0;
    // chroot replaces itself with the command, so this pid becomes the command's own.
    return process.startDetached(&pid) ? pid : 0;
}

int PackageChroot::run(const QStringList& command, const QStringList& environment) const {
    QProcess process;
    prepare(process, command, environment);
    process.start();
    // Only a hung command takes this long.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
