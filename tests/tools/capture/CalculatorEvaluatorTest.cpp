/*
 * Checks the calculator's line evaluator against a table of lines with their expected results,
 * then against input built to strain it. The table pairs each line with its exact formatted
 * output, or with no value when the line must be refused, and can give a line its own exchange
 * rates. The later tests cover deep nesting, very long lines, malformed Unicode and random text,
 * where only returning without an empty result is required.
 */
#include "tools/capture/CalculatorEvaluator.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

// Units of each currency per US dollar, so 20 EUR in USD is 20 / 0.9 = 22.22.
const CurrencyRates kRates = {{"USD", 1.0}, {"EUR", 0.9}, {"CHF", 0.8}};

// One line and its exact output, thousands separators and currency sign included; no value means
// the line is refused. Commas in the input are dropped, wherever they stand, so "1,5 + 1" is 15 +
// 1 = 16. A percentage after plus or minus is taken of what stands before it: 200 - 15% is 200 -
// 30 = 170.
struct Case {
    QString line;
    std::optional<QString> result;
    CurrencyRates rates = kRates;
};

const std::nullopt_t none = std::nullopt;

// Builds numbers around the limit of a double, about 1.8e308: 200 nines still fit but their
// product does not, and 400 nines are already too large.
QString digits(int count) {
    return QString(count, '9');
}

// Every form of the grammar and every way a line is refused.
const std::vector<Case> kCases = {
    // blanks and comments
    {"", none},
    {"    ", none},
    {"// total", none},
    {"# rent", none},
    {"   # rent", none},
    {"\t18% of 1250", "225"},
    // percent of
    {"18% of 1250", "225"},
    {"18 % of 1,250", "225"},
    {"18 % OF 1250", "225"},
    {"18%of 1250", none},
    {"1.2.3% of 100", "0"},
    {"x 18% of 1250", none},
    // arithmetic
    {"(12 + 8) * 3", "60"},
    {"2 + 3 * 4", "14"},
    {"10 / 4", "2.5"},
    {"1/3", "0.33"},
    {"2/3", "0.67"},
    {"1/1000", "0"},
    {"0.1 + 0.2", "0.3"},
    {"-0.5", "-0.5"},
    {"--5", "5"},
    {"2*-3", "-6"},
    {"2--3", "5"},
    {"-(2+3)", "-5"},
    {"+-+4", "-4"},
    {"10 - 2 - 3", "5"},
    {"100 / 10 / 2", "5"},
    {"1,234.5 * 2", "2,469"},
    {"1,5 + 1", "16"},
    {"7. + .5", "7.5"},
    {"007", "7"},
    {u"5 × 3"_s, "15"},
    {u"6 ÷ 4"_s, "1.5"},
    {u"9 − 2"_s, "7"},
    {u"$20 + €5"_s, "25"},
    {u"£3 * 2"_s, "6"},
    {"123456789", "123,456,789"},
    {"1000000000000000.5", "1,000,000,000,000,000.5"},
    {"999999999999999.5", "999,999,999,999,999.5"},
    {"2 * 1000000000000000", "2,000,000,000,000,000"},
    {"0 / 7", "0"},
    {"7 / 0", none},
    {"1 / (2 - 2)", none},
    {"3 x 4", none},
    {"2(3)", none},
    {"2 3", none},
    {"3 +", none},
    {"(1 + 2", none},
    {"1 + 2)", none},
    {"1e3", none},
    {"2^3", none},
    {"5%", none},
    {"abc", none},
    {".", none},
    {"1.2.3 + 1", none},
    {u"²"_s, none},
    {u"½ + 1"_s, none},
    {u"٣ + 1"_s, none},
    {"3\t+ 4", none},
    {"3 +\t4", none},
    {"3\n+ 4", none},
    {u"3 \u0301+ 4"_s, none},
    {digits(200) + " * " + digits(200), none},
    {"1 / " + digits(400), "0"},
    {digits(400) + " - " + digits(400), none},
    // percent change
    {"100 + 10%", "110"},
    {"200 - 15%", "170"},
    {"(50 + 50) + 1,000%", "1,100"},
    {"abc + 10%", none},
    {"100 + 10 %", "110"},
    // currencies
    {"20 EUR in USD", "$22.22"},
    {"20 eur IN usd", "$22.22"},
    {u"20 € in $"_s, "$22.22"},
    {"20EUR to USD", "$22.22"},
    {"20 EUR", none},
    {"100 USD to CHF", "CHF 80"},
    {"1,000 USD in EUR", u"€900"_s},
    {"10 USD in GBP", none},
    {u"10 USD in £"_s, u"£8"_s, {{"USD", 1}, {"GBP", 0.8}}},
    {"1 USD in JPY", u"¥150"_s, {{"USD", 1}, {"JPY", 150}}},
    {"20 EUR in USD", none, {{"USD", 1}}},
    {"5 USD in USD", "$5", {{"USD", 1}}},
    {"20 RUB in USD", none, {{"USD", 1}, {"RUB", 90}}},
    {"20 EUR in kg", none},
    {"20 EUR in USD", none, {{"USD", 1}, {"EUR", 0}}},
    {digits(400) + " USD in EUR", none},
    // units
    {"2 kg in pounds", "4.41 pounds"},
    {"2 KG in LBS", "4.41 LBS"},
    {"5 km in mi", "3.11 mi"},
    {"5 in in cm", "12.7 cm"},
    {"1 ton in kg", "1,000 kg"},
    {"90 min in h", "1.5 h"},
    {"1 h in s", "3,600 s"},
    {"1 gb in mb", "1,000 mb"},
    {"1 b in bit", "8 bit"},
    {"3 tbsp to ml", "44.36 ml"},
    {"3 kg in m", none},
    {"2 gallons in l", none},
    {"3 yards in m", none},
    {"10 c in f", none},
    {"2 kg in pounds please", none},
    // length bound
    {"1" + QString(CalculatorEvaluator::kMaxLineLength - 3, ' ') + "+1", "2"},
    {"1" + QString(CalculatorEvaluator::kMaxLineLength - 2, ' ') + "+1", none},
};

} // namespace

TEST(CalculatorEvaluator, LinesGiveTheirResults) {
    for (const Case& c : kCases) {
        const std::optional<QString> result = CalculatorEvaluator::evaluate(c.line, c.rates);
        // The placeholder lets a refusal compare equal to an expected refusal and shows up
        // readably in a failure. Only the first 80 characters of the line are printed, as some
        // lines are hundreds long.
        EXPECT_EQ(result.value_or("<none>"), c.result.value_or("<none>")) << c.line.left(80).toStdString();
    }
}

TEST(CalculatorEvaluator, ParenthesesNestDeeply) {
    // Without the parentheses being honoured the product would bind first and give 1 + 1 * 2 = 3
    // instead of 4.
    const int depth = 300;
    const QString line = QString(depth, '(') + "1 + 1" + QString(depth, ')') + " * 2";
    EXPECT_EQ(CalculatorEvaluator::evaluate(line, kRates).value_or("<none>"), "4");
}

// Hostile and random lines must come back, with or without a result, and never crash.
TEST(CalculatorEvaluator, HostileAndRandomLinesReturn) {
    // Each line aims at one strain: unclosed or deep nesting, long runs of signs, huge numbers,
    // long blanks, combining marks and unpaired surrogates.
    QStringList lines = {
        QString(100000, '('),
        QString(100000, '(') + "1" + QString(100000, ')'),
        QString(490, '(') + "1" + QString(490, ')'),
        QString(999, '-') + "1",
        QString(200000, '9'),
        QString(999, '9') + "% of " + QString(990, '9'),
        "1" + QString(998, ' ') + "x",
        QString(997, ' ') + "+1%",
        "1 " + QString(996, '+'),
        QString(50000, ' ') + "1+1",
        QString(300, 'a') + " in " + QString(300, 'b'),
        u"5 \u212Ag in lb"_s,
        QString(1000, QChar(0x0301)),
        QString::fromUtf16(u"\xD800\xD800 1 + 1"),
    };
    // The fixed seed gives the same 3000 lines on every run, so a failure can be repeated.
    QRandomGenerator random(20261216);
    // Mixes digits, operators, currency signs and the letters of keywords such as "of", "in" and
    // "to", so that random lines also get past the first checks of the grammar.
    const QString alphabet = u"0123456789.,+-*/() %$€£×÷−\tx#ofintoEURkg\u0301"_s;
    for (int i = 0; i < 3000; ++i) {
        QString line;
        // The upper bound is exclusive: lengths run from 1 to 59.
        const int length = random.bounded(1, 60);
        for (int j = 0; j < length; ++j)
            line += alphabet[random.bounded(alphabet.size())];
        lines.append(line);
    }
    for (const QString& line : lines) {
        const std::optional<QString> result = CalculatorEvaluator::evaluate(line, kRates);
        // Whether a line has a result is left open, but a result that is present must have text.
        EXPECT_TRUE(!result || !result->isEmpty()) << line.left(80).toStdString();
    }
}
