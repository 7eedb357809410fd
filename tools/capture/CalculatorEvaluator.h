#pragma once

#include "tools/capture/CurrencyRates.h"

#include <QString>
#include <QStringList>

#include <optional>

// The calculator's line evaluator: one line of the pad in, its result text (or none) out.
// Stateless and free of side effects, so it can run for every line on every redraw.
namespace CalculatorEvaluator {

// Longer lines show no result. Bounds the pattern matching and the parser's recursion, which
// would otherwise grow with pasted text.
inline constexpr qsizetype kMaxLineLength = 1000;

std::optional<QString> evaluate(const QString& line, const CurrencyRates& rates);

// Plain arithmetic: + - * / with parentheses and signs.
std::optional<double> evaluateArithmetic(const QString& text);

// The capture groups of the first match of an ICU pattern; none when any group did not take part.
std::optional<QStringList> regexGroups(const QString& text, const QString& pattern);

// en_US grouping, no trailing zeros, whole numbers below 1e15 without decimals, else at most two.
QString format(double value);

// Only spaces and tabs: a line break is part of the line.
QString trimSpacesAndTabs(const QString& text);
// A line that, trimmed of spaces and tabs, starts with "//" or "#".
bool isComment(const QString& line);

// ASCII digits with at most one point (7, 7., .5, 007), as in the C locale; anything else is none.
std::optional<double> parseDecimal(const QString& run);

} // namespace CalculatorEvaluator
