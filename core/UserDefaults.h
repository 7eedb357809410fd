#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

// The application's typed key-value settings. Values keep their type (a stored integer stays an
// integer), and every change is written atomically to a JSON file unless the store lives in memory.
// Safe to use from any thread.
class UserDefaults {
public:
    using Value = std::variant<bool, qint64, double, QString, QByteArray, QDateTime>;

    // A store that never touches the disk, for tests.
    static std::unique_ptr<UserDefaults> inMemory();
    // A store persisted at the given file; a missing or unreadable file starts empty.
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

private:
    explicit UserDefaults(QString filePath);
    void load();
    void saveLocked() const;

    QString m_filePath; // empty: in memory only
    mutable std::mutex m_mutex;
    QHash<QString, Value> m_values;
};

// Readers with a default. A stored number converts only when the asked type holds it exactly
// (true reads as 1, 1 reads as true, 0.5 is neither a Bool nor an integer); anything else gives
// the default.
bool defaultsBool(const UserDefaults& defaults, const QString& key, bool fallback);
double defaultsDouble(const UserDefaults& defaults, const QString& key, double fallback);
qint64 defaultsInt(const UserDefaults& defaults, const QString& key, qint64 fallback);
