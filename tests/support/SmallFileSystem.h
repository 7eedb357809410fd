#pragma once

#include <QString>
#include <QTemporaryDir>

// A tmpfs of a few pages mounted on a fresh folder for one test, so a disk can be made full.
// Needs root (or CAP_SYS_ADMIN); where it cannot mount, mounted() is false and error() says why.
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes = 256 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_dir.path(); }
    // Writes a filler file until no byte is left.
    void fill();
    // Removes the filler again.
    void free();
    // Mounts it again read-only; false (with error()) when it cannot.
    bool makeReadOnly();

private:
    QTemporaryDir m_dir;
    QByteArray m_options;
    bool m_mounted = false;
    QString m_error;
};
