#pragma once

#include <QByteArray>

// The content lines of iCalendar data one by one, unfolded as libical unfolds them, without their line
// ends; blank lines are passed over. A line longer than the most any calendar writes is cut to it:
// libical's own line reading takes time that grows with the square of a line's length.
class ContentLines {
public:
    static constexpr qsizetype kMaxLength = 1024 * 1024;

    explicit ContentLines(const QByteArray& data);

    // The next line into `line`; false at the end of the data.
    bool next(QByteArray& line);
    // Whether a line read so far was cut.
    bool anyCut() const { return m_anyCut; }

private:
    // The physical line at the read position, without its line end, and moves past it.
    QByteArrayView physicalLine();
    bool folded() const;

    const QByteArray& m_data;
    qsizetype m_position = 0;
    bool m_anyCut = false;
};
