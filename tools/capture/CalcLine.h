#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QUuid>

#include <array>
#include <cstring>

// One line of the calculator pad. The id is made anew for every line, also when loaded, and
// never stored.
struct CalcLine {
    // What the line's field holds (the line edit's own limit).
    static constexpr int kMaxLength = 32767;

    QUuid id;
    QString text;

    static CalcLine withText(QString text) { return CalcLine{newId(), std::move(text)}; }
    // A random (version 4) id from the application's seeded generator: ids only tell lines apart within
    // the process, and the system's source costs a system call per line of a pad that may hold 100,000.
    static QUuid newId() {
        std::array<quint32, 4> words;
        QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
        std::array<char, 16> bytes;
        std::memcpy(bytes.data(), words.data(), bytes.size());
        bytes[6] = char((bytes[6] & 0x0F) | 0x40);
        bytes[8] = char((bytes[8] & 0x3F) | 0x80);
        return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }

    friend bool operator==(const CalcLine&, const CalcLine&) = default;
};
