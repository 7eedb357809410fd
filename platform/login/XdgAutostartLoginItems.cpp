/*
 * Turns launch at login on and off by writing or deleting one desktop entry; the file itself is
 * the only state, so a change made by the session settings shows up at the next isEnabled().
 * setEnabled(true) writes the whole entry anew, which also drops a Hidden or switched-off key from
 * an earlier one.
 */
#include "platform/login/XdgAutostartLoginItems.h"

#include "platform/apps/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString XdgAutostartLoginItems::standardEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/autostart/org.quinble.Quinble.desktop";
}

XdgAutostartLoginItems::XdgAutostartLoginItems(QString entryPath, QString executable)
    : m_entryPath(std::move(entryPath))
    , m_executable(std::move(executable)) {}

// Desktops skip an entry that is hidden or switched off (the session settings' own switch).
bool XdgAutostartLoginItems::isEnabled() const {
    if (!QFileInfo::exists(m_entryPath))
        return false;
    const QHash<QString, QString> keys = desktopEntryKeys(m_entryPath);
    // An entry without these keys counts as enabled, since a missing key gives an empty string.
    return keys.value("Hidden") != QLatin1String("true") &&
           keys.value("X-GNOME-Autostart-enabled") != QLatin1String("false");
}

bool XdgAutostartLoginItems::setEnabled(bool enabled) {
    // Turning off what is already absent succeeds.
    if (!enabled)
        return !QFileInfo::exists(m_entryPath) || QFile::remove(m_entryPath);
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()))
        return false;
    // The entry is written to a temporary file that takes the real name in commit(), so a failed
    // write leaves the old entry whole. An error in write() also makes commit() return false.
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry = "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quinble\n"
                          "Exec=" +
                          desktopExecValue(m_executable) +
                          "\n"
                          "Terminal=false\n";
    file.write(entry.toUtf8());
    return file.commit();
}

// Works in two passes, whose order matters: quoting first, then string escapes over the result.
// For a$b% the first pass gives "a\$b%%" and the second "a\\$b%%"; a single backslash in the path
// ends up as four.
QString desktopExecValue(const QString& program) {
    QString quoted;
    for (const QChar c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    // The outer quotes are added after the loop, so they are not escaped themselves.
    quoted = '"' + quoted.replace('%', "%%") + '"';
    // The string escapes apply before the quoting rules are read.
    QString value;
    for (const QChar c : std::as_const(quoted)) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}
