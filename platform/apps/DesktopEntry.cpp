/*
 * Reads a desktop file into a table of keys and builds an application entry from it. fromFile
 * takes the raw values from desktopEntryKeys and passes Exec through execProgram, which splits it
 * with execArguments and skips an env prefix. Failures travel as empty values: an unreadable file
 * gives no keys, an unusable Exec line gives no program, and fromFile turns either into no entry.
 */
#include "platform/apps/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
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
            // Keys count only between this header and the next one, so the Name or Exec of an
            // action group cannot stand in for the application's.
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

// The arguments of an Exec line: quoted arguments keep their spaces and drop their escapes. None
// for an unterminated quote, which makes the line unusable.
std::optional<QStringList> execArguments(const QString& exec) {
    QStringList arguments;
    QString current;
    // Kept apart from current so that "" still yields an empty argument, while a run of spaces
    // yields none.
    bool inArgument = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == ' ') {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (exec[i] != '"') {
            current += exec[i];
            continue;
        }
        for (++i;; ++i) {
            if (i >= exec.size())
                return std::nullopt;
            if (exec[i] == '"')
                break;
            // A backslash takes the next character literally, so "a\"b" gives a"b instead of
            // ending at the second quote.
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            current += exec[i];
        }
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

// The program an Exec line starts: `env` only sets up its environment.
QString execProgram(const QString& exec) {
    const std::optional<QStringList> arguments = execArguments(exec);
    if (!arguments || arguments->isEmpty())
        return {};
    qsizetype first = 0;
    if (QFileInfo(arguments->at(0)).fileName() == QLatin1String("env")) {
        static const QStringList takesValue = {"-u", "--unset", "-C", "--chdir"};
        // In `env -u LANG A=1 editor`, -u skips LANG, A=1 is passed over as a setting, and editor
        // ends the loop at first = 4.
        for (first = 1; first < arguments->size(); ++first) {
            const QString& argument = arguments->at(first);
            if (takesValue.contains(argument))
                ++first;
            else if (!argument.contains('=') && !argument.startsWith('-'))
                break;
        }
    }
    // first can end past the list, as with env alone or a trailing -u, and then there is no
    // program.
    return first < arguments->size() ? arguments->at(first) : QString();
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::fromFile(const QString& path, const QString& id) {
    const QHash<QString, QString> keys = desktopEntryKeys(path);
    if (keys.value("Type") != QLatin1String("Application") || keys.value("Hidden") == QLatin1String("true"))
        return std::nullopt;
    const QString name = keys.value("Name");
    const QString exec = execProgram(keys.value("Exec"));
    const QString program = keys.value("TryExec").isEmpty() ? exec : keys.value("TryExec");
    // TryExec can name the program but does not replace Exec: an entry without a usable Exec is
    // dropped.
    if (name.isEmpty() || exec.isEmpty())
        return std::nullopt;
    return DesktopEntry{id, name, program, path};
}

QString DesktopEntry::applicationId() const {
    QString file = QFileInfo(id).fileName();
    if (file.endsWith(QLatin1String(".desktop")))
        file.chop(8);
    return file;
}
