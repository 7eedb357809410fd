#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class CoalescedFileWriter;

// The application's typed key-value settings. Values keep their type (a stored integer stays an
// integer). A change is visible at once; the file is rewritten atomically on a background thread, at
// most once per 200 ms, and at once by flush() and on destruction. Safe to use from any thread.
class UserDefaults {
public:
    using Value = std::variant<bool, qint64, double, QString, QByteArray, QDateTime>;

    // A store that never touches the disk, for tests.
    static std::unique_ptr<UserDefaults> inMemory();
    // A store persisted at the given file; a missing file starts empty. A file that is there but
    // cannot be read as settings, or is over 16 MiB, is renamed aside (settings.json.unreadable-<UTC time>)
    // and the store starts empty. Entries this version cannot decode are kept in the file as they were.
    static std::unique_ptr<UserDefaults> atPath(const QString& filePath);
    // $XDG_CONFIG_HOME/Quinble/settings.json
    static QString standardPath();

    std::optional<Value> value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;

    void setValue(const QString& key, const Value& value);
    void setBool(const QString& key, bool v) { setValue(key, v); }
    void setInteger(const QString& key, qint64 v) { setValue(key, v); }
    void setDouble(const QString& key, double v) { setValue(key, v); }
    void setString(const QString& key, const QString& v) { setValue(key, v); }
    void setData(const QString& key, const QByteArray& v) { setValue(key, v); }
    void setDate(const QString& key, const QDateTime& v) { setValue(key, v); }
    void remove(const QString& key);

    // Writes pending changes now and returns when they are on disk (or the write failed).
    void flush();

    ~UserDefaults();

private:
    explicit UserDefaults(QString filePath);
    void load();
    void setAside(const QString& reason);
    QByteArray fileContent() const;
    void changed();

    QString m_filePath; // empty: in memory only
    mutable std::mutex m_mutex;
    QHash<QString, Value> m_values;
    QJsonObject m_undecoded; // entries of another version, written back untouched
    std::unique_ptr<CoalescedFileWriter> m_writer;
};

// Readers with a default. A stored number converts only when the asked type holds it exactly
// (true reads as 1, 1 reads as true, 0.5 is neither a Bool nor an integer); anything else gives
// the default.
bool defaultsBool(const UserDefaults& defaults, const QString& key, bool fallback);
double defaultsDouble(const UserDefaults& defaults, const QString& key, double fallback);
qint64 defaultsInt(const UserDefaults& defaults, const QString& key, qint64 fallback);
// A stored number moved into [lo, hi], so a hand-edited file cannot put a control or what it drives
// out of range; a missing, non-numeric or non-finite one gives the fallback.
double defaultsDoubleIn(const UserDefaults& defaults, const QString& key, double fallback, double lo,
                        double hi);
