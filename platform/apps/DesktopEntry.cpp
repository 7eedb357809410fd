#include "platform/apps/DesktopEntry.h"

#include <QFile>
#include <QHash>

QHash<QString, QString> desktopEntryKeys(const QString& path) {
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[')) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMain || line.startsWith('#') || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

namespace {

// The first argument of an Exec line: quoted arguments keep their spaces and drop their escapes.
QString firstArgument(const QString& exec) {
    if (!exec.startsWith('"'))
        return exec.section(' ', 0, 0, QString::SectionSkipEmpty);
    QString argument;
    for (qsizetype i = 1; i < exec.size(); ++i) {
        if (exec[i] == '"')
            return argument;
        if (exec[i] == '\\' && i + 1 < exec.size())
            ++i;
        argument += exec[i];
    }
    return {}; // unterminated quote: not a usable Exec line
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::fromFile(const QString& path, const QString& id) {
    const QHash<QString, QString> keys = desktopEntryKeys(path);
    if (keys.value("Type") != QLatin1String("Application") || keys.value("Hidden") == QLatin1String("true"))
        return std::nullopt;
    const QString name = keys.value("Name");
    const QString program = firstArgument(keys.value("Exec"));
    if (name.isEmpty() || program.isEmpty())
        return std::nullopt;
    return DesktopEntry{id, name, program};
}
