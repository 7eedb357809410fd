/*
 * Converts libical times to milliseconds since the epoch and back, for dates, zoned times and
 * floating times. zonedTime() has to run first, as timeToMsecs() goes by the zone it fills in.
 * Dates and floating times pass through the local zone, so their milliseconds depend on the
 * system's time zone.
 */
#include "platform/calendar/engine/IcalTime.h"

#include <QDateTime>

namespace {

const icaltimezone* zoneOf(icalproperty* property, icalcomponent* calendar) {
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!parameter)
        return nullptr;
    const char* tzid = icalparameter_get_tzid(parameter);
    if (!tzid)
        return nullptr;
    if (calendar) {
        if (const icaltimezone* own = icalcomponent_get_timezone(calendar, tzid))
            return own;
    }
    // This lookup takes a plain location such as `Europe/Paris`; the one after it takes an id that
    // carries libical's own prefix.
    if (const icaltimezone* system = icaltimezone_get_builtin_timezone(tzid))
        return system;
    return icaltimezone_get_builtin_timezone_from_tzid(tzid);
}

} // namespace

icaltimetype zonedTime(icaltimetype time, icalproperty* property, icalcomponent* calendar) {
    // A time in UTC already has its zone, which a TZID must not replace.
    if (icaltime_is_null_time(time) || time.is_date || time.zone)
        return time;
    time.zone = zoneOf(property, calendar);
    return time;
}

qint64 timeToMsecs(const icaltimetype& time) {
    const QDate date(time.year, time.month, time.day);
    // A date begins at local midnight.
    if (time.is_date)
        return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    if (time.zone)
        return static_cast<qint64>(icaltime_as_timet_with_zone(time, time.zone)) * 1000;
    return QDateTime(date, QTime(time.hour, time.minute, time.second), Qt::LocalTime).toMSecsSinceEpoch();
}

icaltimetype timeFromMsecs(qint64 msecs, const icaltimetype& like) {
    if (like.zone && !like.is_date)
        return icaltime_from_timet_with_zone(static_cast<time_t>(msecs / 1000), 0,
                                             icaltimezone_get_utc_timezone());
    // For a date the time of day is dropped: 14:30 local gives that day, with the hours left at
    // zero by the null time.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    icaltimetype time = icaltime_null_time();
    time.year = local.date().year();
    time.month = local.date().month();
    time.day = local.date().day();
    time.is_date = like.is_date;
    if (!like.is_date) {
        time.hour = local.time().hour();
        time.minute = local.time().minute();
        time.second = local.time().second();
    }
    return time;
}
