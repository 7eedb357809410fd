/*
 * Keeps local copies of three values of an Updater and words the last check as a relative time.
 * Values arrive through refresh() or through the updater's signals, and both ways end in the same
 * mirror methods. These store a value before they emit, so a slot reads the new one, and they stay
 * silent when nothing changed. lastCheckedText() combines the mirrored date with the injected
 * clock and lets ICU phrase the result.
 */
#include "app/UpdateManager.h"

#include "platform/updates/Updater.h"

#include <unicode/reldatefmt.h>

namespace {

struct RelativeAmount {
    double offset; // negative in the past
    URelativeDateTimeUnit unit;
};

// Expects earlier to be no later than later, as relativeAmount() arranges.
int wholeMonthsBetween(const QDateTime& earlier, const QDateTime& later) {
    int months =
        (later.date().year() - earlier.date().year()) * 12 + later.date().month() - earlier.date().month();
    // The first count ignores the day and time, so it can be one too high. From 20 January to 10
    // March it starts at 2, but 20 March is past the end, so the result is 1.
    while (months > 0 && earlier.addMonths(months) > later)
        --months;
    return months;
}

// The largest calendar unit that fits at least once, counted in whole units.
RelativeAmount relativeAmount(const QDateTime& date, const QDateTime& now) {
    const bool past = date <= now;
    const QDateTime earlier = past ? date : now;
    const QDateTime later = past ? now : date;
    const double sign = past ? -1 : 1;
    const int months = wholeMonthsBetween(earlier, later);
    // Months are tested before days because their length varies. 14 months give 14 / 12 = 1 year.
    if (months >= 12)
        return {sign * (months / 12), UDAT_REL_UNIT_YEAR};
    if (months >= 1)
        return {sign * months, UDAT_REL_UNIT_MONTH};
    const qint64 seconds = earlier.secsTo(later);
    // Days are spans of 86400 seconds, not calendar dates: 23:00 to 09:00 the next morning is 10
    // hours. Division drops the remainder, so 10 days become 1 week.
    const qint64 days = seconds / 86400;
    if (days >= 7)
        return {sign * static_cast<double>(days / 7), UDAT_REL_UNIT_WEEK};
    if (days >= 1)
        return {sign * static_cast<double>(days), UDAT_REL_UNIT_DAY};
    if (seconds >= 3600)
        return {sign * static_cast<double>(seconds / 3600), UDAT_REL_UNIT_HOUR};
    if (seconds >= 60)
        return {sign * static_cast<double>(seconds / 60), UDAT_REL_UNIT_MINUTE};
    // A negative zero reads as past ("0 seconds ago"), which a check made just now is.
    return {sign * static_cast<double>(seconds), UDAT_REL_UNIT_SECOND};
}

} // namespace

UpdateManager::UpdateManager(Updater& updater, Clock now, QObject* parent)
    : QObject(parent)
    , m_updater(updater)
    , m_now(std::move(now)) {
    refresh();
    // Changes hop to this object's thread and arrive in the order the updater made them.
    connect(&m_updater, &Updater::canCheckForUpdatesChanged, this, &UpdateManager::mirrorCanCheck);
    connect(&m_updater, &Updater::automaticallyChecksForUpdatesChanged, this,
            &UpdateManager::mirrorAutomaticChecks);
    connect(&m_updater, &Updater::lastUpdateCheckDateChanged, this, &UpdateManager::mirrorLastCheck);
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::refresh() {
    mirrorCanCheck(m_updater.canCheckForUpdates());
    mirrorAutomaticChecks(m_updater.automaticallyChecksForUpdates());
    mirrorLastCheck(m_updater.lastUpdateCheckDate());
}

void UpdateManager::setAutomaticallyChecksForUpdates(bool enabled) {
    // Mirrored first, so the updater's own signal for the same value finds nothing changed and
    // does not emit again.
    mirrorAutomaticChecks(enabled);
    // Compares with the updater, since the mirror already holds the new value.
    if (m_updater.automaticallyChecksForUpdates() != enabled)
        m_updater.setAutomaticallyChecksForUpdates(enabled);
}

void UpdateManager::checkNow() {
    if (!m_canCheckForUpdates)
        return;
    m_updater.checkForUpdates();
    // Picks up what the call changed at once; later signals that repeat those values are dropped
    // by the mirror methods.
    refresh();
}

void UpdateManager::mirrorCanCheck(bool canCheck) {
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged();
    emit changed();
}

void UpdateManager::mirrorAutomaticChecks(bool enabled) {
    if (enabled == m_automaticallyChecksForUpdates)
        return;
    m_automaticallyChecksForUpdates = enabled;
    emit automaticallyChecksForUpdatesChanged();
    emit changed();
}

void UpdateManager::mirrorLastCheck(const QDateTime& date) {
    // An invalid date means no check yet and is stored as nullopt, which lastCheckedText() tests.
    const std::optional<QDateTime> value = date.isValid() ? std::optional(date) : std::nullopt;
    if (value == m_lastUpdateCheckDate)
        return;
    m_lastUpdateCheckDate = value;
    emit lastUpdateCheckDateChanged();
    emit changed();
}

QString UpdateManager::lastCheckedText() const {
    if (!m_lastUpdateCheckDate)
        return QStringLiteral("Not checked yet");
    UErrorCode status = U_ZERO_ERROR;
    // Built on first use and kept, so the locale is the default one at that moment.
    if (!m_formatter) {
        // Full style: whole words, in the user's language and region.
        m_formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            // Dropped so that the next call tries again instead of using a formatter that failed
            // to build.
            m_formatter.reset();
            return m_lastUpdateCheckDate->toLocalTime().toString(Qt::TextDate);
        }
    }
    const RelativeAmount amount = relativeAmount(*m_lastUpdateCheckDate, m_now());
    icu::UnicodeString text;
    // The numeric form keeps the count, as in "1 day ago" and not "yesterday"; the sign of the
    // offset picks past or future.
    m_formatter->formatNumeric(amount.offset, amount.unit, text, status);
    if (U_FAILURE(status))
        return m_lastUpdateCheckDate->toLocalTime().toString(Qt::TextDate);
    // Both strings are UTF-16, so the units are copied as they are. The length is passed because
    // getBuffer() does not promise a terminator.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}
