/*
 * Turns meetings into JSON files and back, one file per session, named by its id. Reading goes
 * from the file's bytes through decode(), which takes a session whole or not at all; writing goes
 * through encode() into a temporary file that replaces the old one only when complete. Fields that
 * this code does not know are kept at the level of session, line and summary and written out
 * again. Folders are made on the way by save(), not by write(). Failures come back as a false or
 * empty result, with the system's reason where there is one.
 */
#include "tools/smart-notes/MeetingSession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A relative or empty XDG_DATA_HOME counts as unset, as it would otherwise make the folder depend
// on the working directory.
QString dataHome() {
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Upper-case 8-4-4-4-12, as written; any case is read, braces and other forms are not.
std::optional<QUuid> parseUuid(const QJsonValue& value) {
    // Checked by form first, because QUuid::fromString also reads text in braces.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    return QUuid::fromString(value.toString());
}

// Serves both the JSON and the file name. Its case must not change: on a case-sensitive file
// system, existing sessions would no longer be found under filePath().
QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// An internet date and time with whole seconds: "2025-03-04T10:15:30Z" or with an offset.
std::optional<QDateTime> parseDate(const QJsonValue& value) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    // The pattern only checks digits and places, so a month 13 gets this far and is refused as
    // invalid. An offset is folded into UTC: 12:15:30+02:00 becomes 10:15:30Z.
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// Writes exactly the form parseDate accepts. Fractions of a second are cut, so 10:15:30.9 is
// stored as 10:15:30Z and reads back slightly earlier than it was.
QString dateText(const QDateTime& date) {
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

// The fields of `o` other than `read`: a newer version's, which every rewrite carries along.
QJsonObject unreadFields(QJsonObject o, std::initializer_list<const char*> read) {
    // Works on a copy of the object. A key that is read but not listed by the caller would be kept
    // here as unknown as well.
    for (const char* key : read)
        o.remove(QLatin1String(key));
    return o;
}

// The fields written here over a newer version's fields of the same object.
QJsonObject overUnreadFields(QJsonObject others, const QJsonObject& written) {
    // Insert replaces a field of the same name, so a value written here wins over one carried
    // along.
    for (auto it = written.begin(); it != written.end(); ++it)
        others.insert(it.key(), it.value());
    return others;
}

std::optional<TranscriptLine> decodeLine(const QJsonValue& value) {
    // toObject() gives an empty object for any other kind of value, so the lookups below are
    // harmless and one check can refuse everything together.
    const QJsonObject o = value.toObject();
    const auto id = parseUuid(o.value(QStringLiteral("id")));
    const QJsonValue speaker = o.value(QStringLiteral("speaker"));
    const QJsonValue text = o.value(QStringLiteral("text"));
    const QJsonValue start = o.value(QStringLiteral("start"));
    if (!value.isObject() || !id || !speaker.isString() || !text.isString() || !start.isDouble())
        return std::nullopt;
    return TranscriptLine{*id, speaker.toString(), text.toString(), start.toDouble(),
                          unreadFields(o, {"id", "speaker", "text", "start"})};
}

std::optional<MeetingSummary> decodeSummary(const QJsonValue& value) {
    const QJsonObject o = value.toObject();
    const QJsonValue summary = o.value(QStringLiteral("summary"));
    const QJsonValue items = o.value(QStringLiteral("actionItems"));
    const QJsonValue engine = o.value(QStringLiteral("engine"));
    if (!value.isObject() || !summary.isString() || !items.isArray() || !engine.isString())
        return std::nullopt;
    QStringList actionItems;
    // One item that is not text refuses the summary, and with it the session, instead of being
    // dropped and then lost at the next save.
    for (const QJsonValue& item : items.toArray()) {
        if (!item.isString())
            return std::nullopt;
        actionItems.append(item.toString());
    }
    return MeetingSummary{summary.toString(), actionItems, engine.toString(),
                          unreadFields(o, {"summary", "actionItems", "engine"})};
}

// The bytes of a regular file; nothing for anything else (a FIFO, a device), which is never waited on.
// `error` takes the system's reason when the file is there but cannot be read.
std::optional<QByteArray> readRegularFile(const QString& path, QString* error) {
    const auto fail = [error](int code) -> std::optional<QByteArray> {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return std::nullopt;
    };
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of hanging, and
    // O_NOCTTY keeps a terminal from becoming the process's own. The kind of file is only checked
    // afterwards, on the open descriptor, so it cannot be swapped in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Taken before close(), which may set errno itself.
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    // Not an error with a reason: the result is empty and `error` keeps what it held.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    // The size only saves reallocation. The loop reads until the end, so a file that has grown or
    // shrunk since fstat is still read as it is.
    bytes.reserve(qsizetype(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any byte came; it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    // An empty file gives empty bytes, not an empty optional; decode() then refuses them as no
    // JSON.
    return bytes;
}

// Makes the folder and its missing parents (those with the usual mode). On failure errno is the
// reason of the call that failed, for the log.
bool makeFolder(const QByteArray& path, mode_t mode) {
    if (::mkdir(path.constData(), mode) == 0)
        return true;
    // A parent is missing, so it is made first and this folder tried again. With only /a there,
    // /a/b/c first fails, then /a/b is made with 0777 less the umask, then c with `mode`. The
    // recursion ends at the root or at a name without a slash, with errno still set.
    if (errno == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0 || !makeFolder(path.left(slash), 0777))
            return false;
        if (::mkdir(path.constData(), mode) == 0)
            return true;
    }
    // The path is there already, perhaps made by another process a moment ago. That is success if
    // it is a folder, or a link to one, whose permissions are left as they are.
    if (errno != EEXIST)
        return false;
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return true;
    // A file holds the name: "not a directory" tells more than the "exists" that mkdir gave.
    errno = ENOTDIR;
    return false;
}

} // namespace

QString MeetingSession::durationText(double seconds) {
    // Only an edited file can hold these; they show as zero or at the edge of the range.
    seconds = std::isfinite(seconds) ? std::trunc(seconds) : 0;
    // Kept just inside the range of a 64-bit integer, about 9.22e18, because converting a larger
    // double is undefined.
    seconds = std::clamp(seconds, -9.2e18, 9.2e18);
    const auto whole = static_cast<long long>(seconds);
    // Minutes are not split into hours: 3725 seconds read 62:05.
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

MeetingSession MeetingSession::withSummary(const MeetingSummary& newSummary) const {
    MeetingSession changed = *this;
    changed.summary = newSummary;
    // The unknown fields belong to the stored summary, so they pass to the new one; any that
    // newSummary brought are replaced.
    changed.summary.otherFields = summary.otherFields;
    return changed;
}

QString MeetingSession::sessionsFolder() {
    return dataHome() + QStringLiteral("/Quinble/Sessions");
}

QString MeetingSession::filePath(const QUuid& id) {
    return sessionsFolder() + QLatin1Char('/') + uuidText(id) + QStringLiteral(".json");
}

QString MeetingSession::recordingsFolder() {
    return dataHome() + QStringLiteral("/Quinble/Recordings");
}

bool MeetingSession::makePrivateFolder(const QString& path) {
    // cleanPath removes a trailing slash. With it, makeFolder could take the folder itself for a
    // missing parent and create it with the wider mode.
    return makeFolder(QFile::encodeName(QDir::cleanPath(path)), 0700);
}

QByteArray MeetingSession::encode(const MeetingSession& session, bool* ok) {
    *ok = std::isfinite(session.duration) &&
          std::all_of(session.transcript.begin(), session.transcript.end(),
                      [](const TranscriptLine& line) { return std::isfinite(line.start); });
    // JSON has no infinity or NaN. Qt would write null in their place, which decode() refuses, so
    // the session could not be opened again.
    if (!*ok)
        return {};
    QJsonArray lines;
    for (const TranscriptLine& line : session.transcript)
        lines.append(overUnreadFields(line.otherFields, {{QStringLiteral("id"), uuidText(line.id)},
                                                         {QStringLiteral("speaker"), line.speaker},
                                                         {QStringLiteral("text"), line.text},
                                                         {QStringLiteral("start"), line.start}}));
    const QJsonObject summary = overUnreadFields(
        session.summary.otherFields,
        {{QStringLiteral("summary"), session.summary.summary},
         {QStringLiteral("actionItems"), QJsonArray::fromStringList(session.summary.actionItems)},
         {QStringLiteral("engine"), session.summary.engine}});
    // The known fields are laid over the carried ones here as for lines and summary, so a rewrite
    // loses nothing at the three levels.
    const QJsonObject object =
        overUnreadFields(session.otherFields, {{QStringLiteral("id"), uuidText(session.id)},
                                               {QStringLiteral("date"), dateText(session.date)},
                                               {QStringLiteral("title"), session.title},
                                               {QStringLiteral("duration"), session.duration},
                                               {QStringLiteral("transcript"), lines},
                                               {QStringLiteral("summary"), summary}});
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<MeetingSession> MeetingSession::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const auto id = parseUuid(o.value(QStringLiteral("id")));
    const auto date = parseDate(o.value(QStringLiteral("date")));
    const QJsonValue title = o.value(QStringLiteral("title"));
    const QJsonValue duration = o.value(QStringLiteral("duration"));
    const QJsonValue transcript = o.value(QStringLiteral("transcript"));
    const auto summary = decodeSummary(o.value(QStringLiteral("summary")));
    // All six fields must be there with the right type; there are no defaults for a missing one.
    if (!id || !date || !title.isString() || !duration.isDouble() || !transcript.isArray() || !summary)
        return std::nullopt;
    MeetingSession session{*id,
                           *date,
                           title.toString(),
                           duration.toDouble(),
                           {},
                           *summary,
                           unreadFields(o, {"id", "date", "title", "duration", "transcript", "summary"})};
    // A single bad line refuses the whole session. Opening it without that line would drop the
    // line for good at the next save.
    for (const QJsonValue& value : transcript.toArray()) {
        const auto line = decodeLine(value);
        if (!line)
            return std::nullopt;
        session.transcript.append(*line);
    }
    return session;
}

QList<MeetingSession> MeetingSession::loadAll() {
    QList<MeetingSession> sessions;
    const QDir folder(sessionsFolder());
    if (!folder.exists())
        return sessions;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        // The suffix is what follows the last dot, compared with its case, so "x.json.bak" and
        // QSaveFile's temporary files are passed over.
        if (QFileInfo(name).suffix() != QLatin1String("json"))
            continue;
        // A file that cannot be read or decoded is left out without a word, and the others still
        // load.
        if (const auto session = load(folder.filePath(name)))
            sessions.append(*session);
    }
    // Newest first; sessions of the same second stay in the order the folder listed them.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const MeetingSession& a, const MeetingSession& b) { return a.date > b.date; });
    return sessions;
}

// `readError` is filled only when reading fails. For bytes that do not decode, the result is empty
// and the string untouched, which lets a caller tell the two apart.
std::optional<MeetingSession> MeetingSession::load(const QString& path, QString* readError) {
    const auto bytes = readRegularFile(path, readError);
    return bytes ? decode(*bytes) : std::nullopt;
}

bool MeetingSession::save(const MeetingSession& session, QString* error) {
    // makeFolder leaves its reason in errno, so nothing may be called between it and strerror.
    if (!makePrivateFolder(sessionsFolder())) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return write(session, filePath(session.id), error);
}

bool MeetingSession::write(const MeetingSession& session, const QString& path, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    bool ok = false;
    const QByteArray bytes = encode(session, &ok);
    if (!ok)
        return fail(QStringLiteral("its length or a line's time is not a number"));
    // A crash or a full disk must not leave half a file over the old one.
    QSaveFile file(path);
    // Unbuffered, as the loop below writes to the descriptor itself and past Qt's buffer.
    // QSaveFile does not create the folder, so a missing one fails here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // Narrowed to the owner before the first byte goes in, so the transcript is at no time
    // readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The system's own reason: Qt names a refused write "Unknown error".
    const char* data = bytes.constData();
    // One write may take only a part: of 100000 bytes with 60000 taken, the next round sends the
    // remaining 40000.
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(file.handle(), data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing gives no errno of its own and is reported as a full disk;
        // looping on would never end.
        if (n <= 0) {
            // The reason is put into words before cancelWriting(), which may change errno. After
            // the cancel, the file at `path` is still the old one.
            const QString reason = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            file.cancelWriting();
            return fail(reason);
        }
        data += n;
        left -= n;
    }
    // The bytes must reach the disk before commit() renames the file into place. Otherwise a crash
    // could leave the new name with missing contents.
    if (::fsync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

// Goes by id, so it reaches only the file in the sessions folder, not a copy opened from
// elsewhere. Whether a file was there is not reported.
void MeetingSession::remove(const QUuid& id) {
    QFile::remove(filePath(id));
}
