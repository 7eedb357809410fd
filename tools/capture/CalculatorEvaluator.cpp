/*
 * Turns one pad line into its result text by trying four readings in turn: a percentage of a
 * number, a unit or currency conversion, a percentage change, and plain arithmetic. A reading that
 * yields nothing hands the line on to the next, and the first result wins. The first two work
 * straight from regex groups; the other two hand their text to evaluateArithmetic, which
 * normalises it and runs the parser over its graphemes. No state is kept between calls, and
 * failure at any stage is an empty optional, not an error.
 */
#include "tools/capture/CalculatorEvaluator.h"

#include "tools/capture/CalculatorUnits.h"
#include "tools/capture/ExpressionParser.h"

#include <unicode/brkiter.h>
#include <unicode/numberformatter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace CalculatorEvaluator {

namespace {

const QString kPercentOf = QStringLiteral(R"((?i)^([0-9.,]+)\s*%\s+of\s+([0-9.,]+)$)");
// The space around "in" or "to" is required, the one before the unit is not: "20EUR in USD" gives
// 20, EUR and USD. The amount takes no sign.
const QString kConversion =
    QStringLiteral(R"((?i)^([0-9.,]+)\s*([a-zA-Z$€£]+)\s+(?:in|to)\s+([a-zA-Z$€£]+)$)");
// The lazy first group still stretches until the rest of the line is one sign, a number and "%".
// So "100 - 20 + 10%" splits into "100 - 20", "+" and "10", and comes to 88.
const QString kPercentChange = QStringLiteral(R"(^(.+?)\s*([-+])\s*([0-9.,]+)\s*%$)");

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// The ICU buffer need not end in a null, so the length is passed along.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A group of a percentage or conversion form: commas are grouping, and what does not parse is 0.
double groupNumber(const QString& group) {
    // "1,250" becomes 1250, while "1.2.3" fits the patterns but not parseDecimal, and so counts as
    // 0.
    QString digits = group;
    digits.remove(',');
    return parseDecimal(digits).value_or(0.0);
}

QStringList graphemes(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString icuText = toIcu(text);
    // The iterator refers to icuText instead of copying it, so the string has to outlive the loop.
    breaks->setText(icuText);
    QStringList result;
    int32_t start = breaks->first();
    // ICU boundaries count UTF-16 units, as QString does, so they index `text` directly.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        result.append(text.mid(start, end - start));
    return result;
}

bool containsDecimalDigit(const QString& text) {
    // Goes by whole code points, so a digit outside the BMP is seen as one character and not as
    // two surrogates.
    for (const char32_t c : text.toUcs4()) {
        if (u_isdigit(static_cast<UChar32>(c)))
            return true;
    }
    return false;
}

// The result text of a value, or none when it is not a number the page can show.
std::optional<QString> formatted(double value) {
    // Infinity gets this far when a group overflows in parseDecimal; products can overflow as
    // well.
    if (!std::isfinite(value))
        return std::nullopt;
    return format(value);
}

std::optional<QString> percentOf(const QString& line) {
    const std::optional<QStringList> groups = regexGroups(line, kPercentOf);
    if (!groups)
        return std::nullopt;
    // "18% of 1250" is 18 / 100 * 1250 = 225.
    return formatted(groupNumber(groups->at(0)) / 100 * groupNumber(groups->at(1)));
}

std::optional<QString> conversion(const QString& line, const CurrencyRates& rates) {
    const std::optional<QStringList> groups = regexGroups(line, kConversion);
    if (!groups)
        return std::nullopt;
    return CalculatorUnits::convert(groups->at(1), groups->at(2), rates, groupNumber(groups->at(0)));
}

std::optional<QString> percentChange(const QString& line) {
    const std::optional<QStringList> groups = regexGroups(line, kPercentChange);
    if (!groups)
        return std::nullopt;
    // The base is plain arithmetic: a percentage or conversion form inside it is not worked out.
    const std::optional<double> base = evaluateArithmetic(groups->at(0));
    if (!base)
        return std::nullopt;
    // The sign goes into the divisor: "200 - 10%" is (10 / -100 + 1) * 200 = 180.
    const double direction = groups->at(1) == "-" ? -100.0 : 100.0;
    return formatted((groupNumber(groups->at(2)) / direction + 1) * *base);
}

} // namespace

std::optional<QString> evaluate(const QString& line, const CurrencyRates& rates) {
    // Measured before trimming, so surrounding blanks count towards the limit.
    if (line.size() > kMaxLineLength)
        return std::nullopt;
    const QString text = trimSpacesAndTabs(line);
    if (text.isEmpty() || isComment(text))
        return std::nullopt;
    if (std::optional<QString> result = percentOf(text))
        return result;
    if (std::optional<QString> result = conversion(text, rates))
        return result;
    if (std::optional<QString> result = percentChange(text))
        return result;
    const std::optional<double> value = evaluateArithmetic(text);
    return value ? formatted(*value) : std::nullopt;
}

std::optional<double> evaluateArithmetic(const QString& text) {
    if (text.size() > kMaxLineLength)
        return std::nullopt;
    QString normalised = text;
    // Removed wherever they stand, without checking the grouping: "1,2" reads as 12.
    normalised.remove(',').remove('$').remove(u'£').remove(u'€');
    normalised.replace(u'×', '*').replace(u'÷', '/').replace(u'−', '-');
    // Dropping a currency sign can bare a blank: "$ 5" leaves " 5".
    normalised = trimSpacesAndTabs(normalised);
    if (normalised.isEmpty() || !containsDecimalDigit(normalised))
        return std::nullopt;
    ExpressionParser parser(graphemes(normalised));
    const std::optional<double> value = parser.parseExpression();
    // An expression that parses but leaves graphemes over is refused whole, so no result stands
    // for just part of a line.
    if (!value || !parser.atEnd() || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<QStringList> regexGroups(const QString& text, const QString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toIcu(pattern), 0, status));
    if (U_FAILURE(status))
        return std::nullopt;
    // The matcher refers to both the pattern and this string. Declared before it, they are
    // destroyed after it.
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    // find looks for a match anywhere, so patterns meant for the whole line carry their own ^ and
    // $. The status is tested again because matching itself can fail.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    const int32_t count = matcher->groupCount();
    if (count == 0)
        return std::nullopt;
    QStringList groups;
    // Group 0 is the whole match and is left out, so at(0) in the returned list is group 1.
    for (int32_t i = 1; i <= count; ++i) {
        if (matcher->start(i, status) < 0 || U_FAILURE(status))
            return std::nullopt;
        groups.append(fromIcu(matcher->group(i, status)));
    }
    return groups;
}

QString format(double value) {
    const bool integral = std::round(value) == value;
    // 1234567 shows as "1,234,567" and 2.5 as "2.5". Ties go to the even digit, so 0.125 shows as
    // "0.12".
    const int maxFractionDigits = integral && std::fabs(value) < 1e15 ? 0 : 2;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(icu::Locale("en_US"))
            .precision(icu::number::Precision::minMaxFraction(0, maxFractionDigits))
            .roundingMode(UNUM_ROUND_HALFEVEN)
            .formatDouble(value, status)
            .toString(status);
    // Without a usable ICU result the number still appears, with two decimals and no grouping.
    if (U_FAILURE(status) || text.isEmpty())
        return QString::asprintf("%.2f", value);
    return fromIcu(text);
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.mid(begin, end - begin);
}

bool isComment(const QString& line) {
    const QString text = trimSpacesAndTabs(line);
    return text.startsWith("//") || text.startsWith('#');
}

std::optional<double> parseDecimal(const QString& run) {
    qsizetype points = 0;
    bool hasDigit = false;
    bool hasLeadingValue = false; // a non-zero digit before the point
    // Signs and exponents are refused here, so "-5" and "1e3" give none.
    for (const QChar c : run) {
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            hasDigit = true;
            hasLeadingValue = hasLeadingValue || (points == 0 && c != '0');
        } else {
            return std::nullopt;
        }
    }
    if (!hasDigit || points > 1)
        return std::nullopt;
    // Nothing but ASCII digits and a point is left by now, so the conversion loses nothing.
    const QByteArray latin = run.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(latin.data(), latin.data() + latin.size(), value);
    // Like strtod: too large is infinite, too small is zero.
    if (error == std::errc::result_out_of_range)
        return hasLeadingValue ? HUGE_VAL : 0.0;
    if (error != std::errc() || end != latin.data() + latin.size())
        return std::nullopt;
    return value;
}

} // namespace CalculatorEvaluator
