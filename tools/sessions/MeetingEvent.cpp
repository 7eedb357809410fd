/*
 * Turns a meeting's times and link into the short texts shown to the user. Clock times go through
 * ICU with the default locale, and the service name comes from the host that linkHost finds.
 */
#include "tools/sessions/MeetingEvent.h"

#include "tools/sessions/LinkScanner.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>

QString formatClockTime(const QDateTime& time, const QString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString icuPattern(reinterpret_cast<const char16_t*>(pattern.utf16()),
                                        static_cast<int32_t>(pattern.size()));
    icu::SimpleDateFormat format(icuPattern, icu::Locale::getDefault(), status);
    // A pattern ICU rejects gives a null string, not an error.
    if (U_FAILURE(status))
        return QString();
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, as Qt does, so no conversion of units is needed.
    format.format(static_cast<UDate>(time.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// AM or PM stands only after the end, even when the two differ: "11:30 – 12:15 PM".
QString MeetingEvent::timeRange() const {
    return formatClockTime(start, QStringLiteral("h:mm")) + QStringLiteral(" – ") +
           formatClockTime(end, QStringLiteral("h:mm a"));
}

QString MeetingEvent::startsIn(const QDateTime& now) const {
    const qint64 minutes = now.msecsTo(start) / 60000; // whole minutes, cut towards zero
    // 59 seconds ahead cut to 0 and read "now", as does a start already past; 65 minutes give "in
    // 1h 5m".
    if (minutes <= 0)
        return QStringLiteral("now");
    if (minutes < 60)
        return QStringLiteral("in %1 min").arg(minutes);
    return QStringLiteral("in %1h %2m").arg(minutes / 60).arg(minutes % 60);
}

QString MeetingEvent::service() const {
    const std::optional<QString> host = url ? linkHost(*url) : std::nullopt;
    if (!host)
        return QStringLiteral("Calendar");
    const struct {
        const char16_t* keyword;
        const char* name;
    } services[] = {
        {u"zoom", "Zoom"}, {u"meet.google", "Google Meet"}, {u"teams", "Teams"}, {u"webex", "Webex"}};
    // The first keyword found anywhere in the host wins, with case respected.
    for (const auto& service : services) {
        if (host->contains(QStringView(service.keyword)))
            return QString::fromLatin1(service.name);
    }
    return QStringLiteral("Video call");
}
