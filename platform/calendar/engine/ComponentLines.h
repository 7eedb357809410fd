#pragma once

#include "platform/calendar/engine/ContentLines.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// The content lines of iCalendar data with the component each is in, as far as a calendar reader needs
// to tell them apart: the calendar, its events, its time zones and their parts, and anything else. Names
// are compared without case; every BEGIN opens a component, only a well-formed END (its name followed
// by ':' or ';') closes one. Components nested deeper than any calendar's end the lines.
class ComponentLines {
public:
    static constexpr int kMaxNesting = 32;

    enum class Kind { begin, end, property };
    enum class Component { calendar, event, zone, zonePart, other };

    explicit ComponentLines(const QByteArray& data);

    // Moves to the next line; false at the end of the data or once components nest too deep.
    bool next();

    Kind kind() const { return m_kind; }
    // The component the line is in; for BEGIN and END, the component it opens or closes.
    Component component() const { return m_component; }
    // The property name, as written.
    QByteArrayView name() const { return m_name; }
    const QByteArray& line() const { return m_line; }
    // The value after the name and its parameters.
    QByteArrayView value() const;
    // How many calendars have begun so far.
    int calendars() const { return m_calendars; }

    bool nestedTooDeep() const { return m_nestedTooDeep; }
    bool anyCut() const { return m_lines.anyCut(); }

private:
    Component opened(QByteArrayView value) const;

    ContentLines m_lines;
    QByteArray m_line;
    QByteArrayView m_name;
    Kind m_kind = Kind::property;
    Component m_component = Component::other;
    std::vector<Component> m_open;
    int m_calendars = 0;
    bool m_nestedTooDeep = false;
};
