#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A Debian system without systemd to install and remove a package in, as an administrator does in
// a chroot: an overlay of this machine's own root (its packages and libraries are there, and nothing
// written inside reaches the machine), with a fresh /run, /proc and /dev, a folder given as /sys, and
// folders shared with the test at their own paths (a private bus). Needs root. The mounts live in a
// mount namespace of the calling thread, so none outlives the test process; the overlay goes with
// the object.
class PackageChroot {
public:
    PackageChroot(const QString& sysfs, const QStringList& shared);
    ~PackageChroot();
    PackageChroot(const PackageChroot&) = delete;
    PackageChroot& operator=(const PackageChroot&) = delete;

    // Empty when every mount took; otherwise what failed.
    QString error() const { return m_error; }
    // A path inside, as seen from outside.
    QString outside(const QString& path) const { return m_root + path; }
    // Starts a program inside, detached (so that it is reaped when it ends, as a service is): its pid,
    // 0 when it did not start.
    qint64 startDetached(const QStringList& command) const;
    // Runs a command inside to its end: its exit code, -1 when it hangs or crashes. Its output goes
    // to the test's.
    int run(const QStringList& command, const QStringList& environment = {}) const;

private:
    void prepare(QProcess& process, const QStringList& command, const QStringList& environment) const;
    bool mount(const QString& source, const QString& target, const char* type, unsigned long flags,
               const QString& options = {});
    bool makeDevices();

    QTemporaryDir m_base;
    QString m_root;
    QString m_error;
    bool m_mounted = false;
};
