#pragma once

// Access to the calendar, with the raw values the log lines print.
enum class CalendarAccess { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };
