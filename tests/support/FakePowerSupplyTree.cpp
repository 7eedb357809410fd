#include "support/FakePowerSupplyTree.h"

#include <QDir>
#include <QFile>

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
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool FakePowerSupplyTree::exists(const QString& supply, const QString& attribute) const {
    return QFile::exists(folder(supply) + '/' + attribute);
}
