#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A sysfs tree in a temporary folder with power supplies under class/power_supply.
class FakePowerSupplyTree {
public:
    FakePowerSupplyTree() = default;
    ~FakePowerSupplyTree();
    FakePowerSupplyTree(const FakePowerSupplyTree&) = delete;
    FakePowerSupplyTree& operator=(const FakePowerSupplyTree&) = delete;

    // Stands in for "/sys".
    QString root() const { return m_dir.path(); }
    QString folder(const QString& supply) const;

    void addSupply(const QString& supply, const QMap<QString, QString>& attributes);
    void write(const QString& supply, const QString& attribute, const QString& value);
    // charge_behaviour as the kernel lists it to a reader, `current` in brackets; the plain file
    // otherwise keeps only what was last written to it.
    void listBehaviour(const QString& supply, const QString& current);
    // The attribute's text without the trailing newline; empty when missing.
    QString read(const QString& supply, const QString& attribute) const;
    bool exists(const QString& supply, const QString& attribute) const;
    // An attribute that refuses every write, even root's, as firmware that rejects a value does (the
    // immutable attribute; needs root). False when the file system cannot mark it.
    bool refuseWrites(const QString& supply, const QString& attribute, bool refuse = true);

private:
    QTemporaryDir m_dir;
    QStringList m_refusing;
};
