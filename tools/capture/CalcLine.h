#pragma once

#include <QString>
#include <QUuid>

// One line of the calculator pad. The id is made anew for every line, also when loaded, and
// never stored.
struct CalcLine {
    // What the line's field holds (the line edit's own limit).
    static constexpr int kMaxLength = 32767;

    QUuid id;
    QString text;

    static CalcLine withText(QString text) { return CalcLine{QUuid::createUuid(), std::move(text)}; }

    friend bool operator==(const CalcLine&, const CalcLine&) = default;
};
