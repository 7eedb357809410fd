/*
 * Tells for each unfolded line whether it opens a component, closes one or lies within one, and
 * which. next() takes a line from ContentLines, splits off its name and keeps a stack of open
 * components; opened() classes a new one by its value and the top of that stack. The views from
 * name() and value() point into the line buffer, so they hold until the following next().
 */
#include "platform/calendar/engine/ComponentLines.h"

namespace {

bool is(QByteArrayView name, QByteArrayView expected) {
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

// The name: the line up to its first ':' or ';'.
QByteArrayView nameOf(const QByteArray& line, bool& wellFormed) {
    qsizetype end = 0;
    while (end < line.size() && line[end] != ':' && line[end] != ';')
        ++end;
    wellFormed = end < line.size();
    return QByteArrayView(line).first(end);
}

} // namespace

ComponentLines::ComponentLines(const QByteArray& data)
    : m_lines(data) {}

QByteArrayView ComponentLines::value() const {
    // The first ':' outside a quoted parameter value.
    bool quoted = false;
    // In `X;P="a:b":c` the colon between the quotes is passed over and the value is `c`. A line
    // with no colon outside quotes has an empty value.
    for (qsizetype i = m_name.size(); i < m_line.size(); ++i) {
        if (m_line[i] == '"')
            quoted = !quoted;
        else if (m_line[i] == ':' && !quoted)
            return QByteArrayView(m_line).sliced(i + 1);
    }
    return {};
}

ComponentLines::Component ComponentLines::opened(QByteArrayView value) const {
    if (m_open.empty())
        return is(value, "VCALENDAR") ? Component::calendar : Component::other;
    // The parent decides as much as the name: a VEVENT directly in the calendar is an event, one
    // inside another event is `other`.
    const Component parent = m_open.back();
    if (parent == Component::calendar) {
        if (is(value, "VEVENT"))
            return Component::event;
        if (is(value, "VTIMEZONE"))
            return Component::zone;
    } else if (parent == Component::zone && (is(value, "STANDARD") || is(value, "DAYLIGHT"))) {
        return Component::zonePart;
    }
    return Component::other;
}

bool ComponentLines::next() {
    if (m_nestedTooDeep || !m_lines.next(m_line))
        return false;
    bool wellFormed = false;
    m_name = nameOf(m_line, wellFormed);
    if (is(m_name, "BEGIN")) {
        m_kind = Kind::begin;
        m_component = opened(value());
        if (m_component == Component::calendar)
            ++m_calendars;
        m_open.push_back(m_component);
        // The 33rd component open at once ends the lines for good, as the flag makes later calls
        // return false.
        if (m_open.size() > kMaxNesting) {
            m_nestedTooDeep = true;
            return false;
        }
        return true;
    }
    // The value of END is not compared: it closes the innermost open component. With nothing open,
    // the line passes as a property of `other`.
    if (is(m_name, "END") && wellFormed && !m_open.empty()) {
        m_kind = Kind::end;
        m_component = m_open.back();
        m_open.pop_back();
        return true;
    }
    m_kind = Kind::property;
    m_component = m_open.empty() ? Component::other : m_open.back();
    return true;
}
