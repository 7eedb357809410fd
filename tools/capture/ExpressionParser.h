#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One recursive-descent parse of a normalised arithmetic expression, over user-perceived
// characters. Only U+0020 separates tokens.
class ExpressionParser {
public:
    explicit ExpressionParser(QStringList characters);

    // Skips spaces and shows the next character without taking it.
    std::optional<QString> peek();
    // Only spaces remain.
    bool atEnd() const;

    std::optional<double> parseExpression();
    std::optional<double> parseTerm();
    std::optional<double> parseFactor();
    std::optional<double> parseNumber();

private:
    void skipSpaces();
    bool isNumberCharacter(qint64 index) const;

    QStringList m_characters;
    qint64 m_index = 0;
};
