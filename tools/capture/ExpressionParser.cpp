/*
 * Evaluates an arithmetic expression while reading it, with no tree in between. Expression, term
 * and factor call down in that order, so * and / bind tighter than + and -, and a bracket in a
 * factor calls back up to expression. They all move one shared index forward, and a failure leaves
 * it where it stopped. A successful parseExpression may end before the input does, so a caller
 * that wants the whole text to count has to check atEnd afterwards.
 */
#include "tools/capture/ExpressionParser.h"

#include "tools/capture/CalculatorEvaluator.h"

#include <unicode/uchar.h>

namespace {

const QString kSpace = QStringLiteral(" ");

} // namespace

ExpressionParser::ExpressionParser(QStringList characters)
    : m_characters(std::move(characters)) {}

void ExpressionParser::skipSpaces() {
    while (m_index < m_characters.size() && m_characters[m_index] == kSpace)
        ++m_index;
}

std::optional<QString> ExpressionParser::peek() {
    skipSpaces();
    if (m_index >= m_characters.size())
        return std::nullopt;
    return m_characters[m_index];
}

bool ExpressionParser::atEnd() const {
    for (qint64 i = m_index; i < m_characters.size(); ++i) {
        if (m_characters[i] != kSpace)
            return false;
    }
    return true;
}

std::optional<double> ExpressionParser::parseExpression() {
    std::optional<double> value = parseTerm();
    if (!value)
        return std::nullopt;
    // Folding each term in at once groups from the left: 8 - 3 - 2 becomes 5, then 3. An operator
    // with no term behind it fails the whole expression.
    for (std::optional<QString> op = peek(); op == "+" || op == "-"; op = peek()) {
        ++m_index;
        const std::optional<double> term = parseTerm();
        if (!term)
            return std::nullopt;
        *value = *op == "+" ? *value + *term : *value - *term;
    }
    return value;
}

std::optional<double> ExpressionParser::parseTerm() {
    std::optional<double> value = parseFactor();
    if (!value)
        return std::nullopt;
    for (std::optional<QString> op = peek(); op == "*" || op == "/"; op = peek()) {
        ++m_index;
        const std::optional<double> factor = parseFactor();
        if (!factor)
            return std::nullopt;
        if (*op == "*") {
            *value *= *factor;
        } else {
            if (*factor == 0.0)
                return std::nullopt;
            *value /= *factor;
        }
    }
    return value;
}

std::optional<double> ExpressionParser::parseFactor() {
    const std::optional<QString> next = peek();
    if (!next)
        return std::nullopt;
    if (*next == "+" || *next == "-") {
        ++m_index;
        // The sign takes a factor, which may itself start with a sign: --3 gives 3, and 2 * -3
        // gives -6.
        const std::optional<double> factor = parseFactor();
        if (!factor)
            return std::nullopt;
        return *next == "+" ? *factor : -*factor;
    }
    if (*next == "(") {
        ++m_index;
        const std::optional<double> inner = parseExpression();
        if (!inner || peek() != ")")
            return std::nullopt;
        ++m_index;
        return inner;
    }
    return parseNumber();
}

bool ExpressionParser::isNumberCharacter(qint64 index) const {
    const QString& character = m_characters[index];
    if (character == ".")
        return true;
    // The first code point alone decides, and any Unicode numeric type counts, so ½ passes as well
    // as 7.
    const char32_t first = character.toUcs4().value(0);
    return u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::optional<double> ExpressionParser::parseNumber() {
    skipSpaces();
    QString run;
    // Takes as much as it can: 1.2.3 is one run, left to parseDecimal to judge, while 1 2 stops at
    // the space with the 2 unread.
    while (m_index < m_characters.size() && isNumberCharacter(m_index))
        run += m_characters[m_index++];
    if (run.isEmpty())
        return std::nullopt;
    return CalculatorEvaluator::parseDecimal(run);
}
