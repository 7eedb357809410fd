/*
 * Typed settings live in a hash guarded by a mutex, are loaded from a JSON file at creation and
 * are saved by a CoalescedFileWriter. A setter changes the hash, releases the lock and schedules a
 * write; the writer later calls back into fileContent() for the whole document. Entries that
 * cannot be decoded are kept apart and written back unchanged. The free functions at the end read
 * numbers leniently and return the caller's fallback when a stored value does not fit.
 */
#include "core/UserDefaults.h"

#include "core/CoalescedFileWriter.h"
#include "core/FileLog.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Each entry is stored as {"<type>": value} so integers, doubles, data and dates survive a round trip.
QJsonObject encode(const UserDefaults::Value& value) {
    QJsonObject entry;
    std::visit(
        [&entry](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The integer 42 is stored as {"int": "42"}. It is text because a JSON number read as
            // a double is exact only up to 2^53. A new alternative in Value needs a branch here
            // and in decode(), as the last branch takes whatever is left to be a date.
            if constexpr (std::is_same_v<T, bool>)
                entry["bool"] = v;
            else if constexpr (std::is_same_v<T, qint64>)
                entry["int"] = QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                entry["double"] = v;
            else if constexpr (std::is_same_v<T, QString>)
                entry["string"] = v;
            else if constexpr (std::is_same_v<T, QByteArray>)
                entry["data"] = QString::fromLatin1(v.toBase64());
            else
                entry["date"] = v.toUTC().toString(Qt::ISODateWithMs);
        },
        value);
    return entry;
}

std::optional<UserDefaults::Value> decode(const QJsonObject& entry) {
    // A plain value such as 5 arrives here as an empty object, because toObject() gives one for
    // anything else, and is refused like an object with two members.
    if (entry.size() != 1)
        return std::nullopt;
    const QString type = entry.begin().key();
    const QJsonValue v = entry.begin().value();
    if (type == "bool" && v.isBool())
        return v.toBool();
    if (type == "int" && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
    }
    if (type == "double" && v.isDouble())
        return v.toDouble();
    if (type == "string" && v.isString())
        return v.toString();
    if (type == "data" && v.isString())
        return QByteArray::fromBase64(v.toString().toLatin1());
    if (type == "date" && v.isString()) {
        const QDateTime date = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

} // namespace

UserDefaults::UserDefaults(QString filePath)
    : m_filePath(std::move(filePath)) {}

UserDefaults::~UserDefaults() {
    // Flushes while the values still exist.
    m_writer.reset();
}

std::unique_ptr<UserDefaults> UserDefaults::inMemory() {
    // With an empty path and no writer, changed() and flush() do nothing and the values last as
    // long as the object.
    return std::unique_ptr<UserDefaults>(new UserDefaults({}));
}

std::unique_ptr<UserDefaults> UserDefaults::atPath(const QString& filePath) {
    std::unique_ptr<UserDefaults> defaults(new UserDefaults(filePath));
    defaults->load();
    // load() clears the path when a damaged file could not be moved away. No writer is made then,
    // so that file is not overwritten.
    if (!defaults->m_filePath.isEmpty()) {
        // The writer keeps this raw pointer. It stays valid because the object does not move when
        // the unique_ptr does, and the destructor ends the writer before the values go.
        UserDefaults* store = defaults.get();
        defaults->m_writer = std::make_unique<CoalescedFileWriter>(filePath, std::chrono::milliseconds(200),
                                                                   [store] { return store->fileContent(); });
    }
    return defaults;
}

QString UserDefaults::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quinble/settings.json";
}

void UserDefaults::load() {
    QFile file(m_filePath);
    // No file yet, as on a first launch, is not an error: the store starts empty.
    if (!QFileInfo(m_filePath).exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(file.errorString());
        return;
    }
    // A huge file would cost its size many times over in memory, and again at every save.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    file.close();
    // The read asked for one byte more than the limit: a file of exactly 16,777,216 bytes passes,
    // and a larger one shows itself by the extra byte without being read whole.
    if (bytes.size() > kMaxFileBytes) {
        setAside(QStringLiteral("larger than 16 MiB"));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        setAside(error.errorString());
        return;
    }
    if (!document.isObject()) {
        setAside(QStringLiteral("not a JSON object"));
        return;
    }
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // One bad entry does not condemn the file. It is kept in its raw form, so an entry of an
        // unknown type survives the next save.
        if (auto value = decode(it.value().toObject()))
            m_values.insert(it.key(), *value);
        else
            m_undecoded.insert(it.key(), it.value());
    }
}

// Keeps a damaged file for the user instead of overwriting it with defaults at the next change.
void UserDefaults::setAside(const QString& reason) {
    const QString base = m_filePath + ".unreadable-" +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // The time stamp is exact to the second, so a second file set aside within the same second
    // gets the suffix -2, the next -3, up to -999.
    for (int n = 1; n < 1000; ++n) {
        const QString aside = n == 1 ? base : base + '-' + QString::number(n);
        const QFileInfo taken(aside);
        // exists() follows links and is false for a dangling one, so links are tested separately.
        if (taken.exists() || taken.isSymLink())
            continue;
        if (QFile::rename(m_filePath, aside)) {
            appLog(QStringLiteral(
                       "Settings file %1 cannot be read (%2); moved it to %3 and started from defaults")
                       .arg(m_filePath, reason, aside),
                   QStringLiteral("WARNING"));
            return;
        }
        // The name was free, so the failure lies elsewhere and another number would not help.
        break;
    }
    appLog(QStringLiteral("Settings file %1 cannot be read (%2) nor moved aside; settings will not be saved")
               .arg(m_filePath, reason),
           QStringLiteral("ERROR"));
    m_filePath.clear();
}

QByteArray UserDefaults::fileContent() const {
    // The encoding runs on copies (shared, not copied until written), so a large value does not keep a
    // setter on the application's thread waiting for the file.
    QJsonObject root;
    QHash<QString, Value> values;
    {
        std::lock_guard lock(m_mutex);
        root = m_undecoded;
        values = m_values;
    }
    // Decoded values are laid over the undecoded ones, so a value the store understands wins for
    // its key.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        root[it.key()] = encode(it.value());
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void UserDefaults::changed() {
    if (m_writer)
        m_writer->schedule();
}

void UserDefaults::flush() {
    if (m_writer)
        m_writer->flush();
}

std::optional<UserDefaults::Value> UserDefaults::value(const QString& key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    // Returned as a copy made under the lock, so the caller's value is unaffected by later
    // changes.
    return *it;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const auto v = value(key);
    // The type has to match exactly: a stored integer is not turned into text.
    if (v && std::holds_alternative<QString>(*v))
        return std::get<QString>(*v);
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const auto v = value(key);
    if (v && std::holds_alternative<QByteArray>(*v))
        return std::get<QByteArray>(*v);
    return std::nullopt;
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const {
    const auto v = value(key);
    if (v && std::holds_alternative<QDateTime>(*v))
        return std::get<QDateTime>(*v);
    return std::nullopt;
}

void UserDefaults::setValue(const QString& key, const Value& value) {
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
        // The new value replaces an undecoded entry of the same key, which would otherwise be left
        // behind and reappear after remove().
        m_undecoded.remove(key);
    }
    changed();
}

void UserDefaults::remove(const QString& key) {
    bool removed = false;
    {
        std::lock_guard lock(m_mutex);
        removed = m_values.remove(key) > 0;
        // An undecoded entry counts as well, since it is in the file too. Removing an absent key
        // schedules no write.
        removed = m_undecoded.contains(key) || removed;
        m_undecoded.remove(key);
    }
    if (removed)
        changed();
}

namespace {

// The stored number as a double when the value is numeric at all.
std::optional<double> numeric(const UserDefaults::Value& v) {
    if (const bool* b = std::get_if<bool>(&v))
        return *b ? 1.0 : 0.0;
    if (const qint64* i = std::get_if<qint64>(&v))
        return static_cast<double>(*i);
    if (const double* d = std::get_if<double>(&v))
        return *d;
    return std::nullopt;
}

} // namespace

bool defaultsBool(const UserDefaults& defaults, const QString& key, bool fallback) {
    const auto v = defaults.value(key);
    if (!v)
        return fallback;
    const auto n = numeric(*v);
    // An integer 1 or a double 1.0 reads as true, while 2, 0.5 or the text "1" gives the fallback.
    if (n && (*n == 0.0 || *n == 1.0))
        return *n == 1.0;
    return fallback;
}

double defaultsDouble(const UserDefaults& defaults, const QString& key, double fallback) {
    const auto v = defaults.value(key);
    if (!v)
        return fallback;
    if (const qint64* i = std::get_if<qint64>(&*v)) {
        // Large integers may have no exact double.
        const double d = static_cast<double>(*i);
        // 9007199254740993 (2^53 + 1) becomes 9007199254740992 as a double, does not compare equal
        // and gives the fallback. The bound, 2^63, is tested first because the largest qint64
        // rounds up to it, and casting that back would be undefined.
        const bool exact = d < 9.2233720368547758e18 && static_cast<qint64>(d) == *i;
        return exact ? d : fallback;
    }
    return numeric(*v).value_or(fallback);
}

qint64 defaultsInt(const UserDefaults& defaults, const QString& key, qint64 fallback) {
    const auto v = defaults.value(key);
    if (!v)
        return fallback;
    if (const qint64* i = std::get_if<qint64>(&*v))
        return *i;
    const auto n = numeric(*v);
    // A double is accepted only when it is whole and in range: 3.0 gives 3, 3.5 the fallback. The
    // range test also keeps the cast below defined.
    if (!n || !std::isfinite(*n) || std::trunc(*n) != *n || std::abs(*n) >= 9.2233720368547758e18)
        return fallback;
    return static_cast<qint64>(*n);
}

double defaultsDoubleIn(const UserDefaults& defaults, const QString& key, double fallback, double lo,
                        double hi) {
    const double value = defaultsDouble(defaults, key, fallback);
    // Between 0 and 1, a stored 1.7 gives 1. An infinite value gives the fallback instead of a
    // bound. The fallback of a missing key is clamped too, and lo must not exceed hi.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}
