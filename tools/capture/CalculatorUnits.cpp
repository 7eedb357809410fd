/*
 * Turns an amount in one unit or currency into another, and looks up what a typed word stands for.
 * Money is tried first: when both words name currencies, the rate map decides; otherwise both are
 * looked up in the unit table and must belong to the same family. Either way the amount goes
 * through a common base. An unknown word, a missing rate or a result that is not finite yields no
 * value. Nothing is stored between calls.
 */
#include "tools/capture/CalculatorUnits.h"

#include "tools/capture/CalculatorEvaluator.h"

#include <array>
#include <cmath>
#include <vector>

namespace CalculatorUnits {

namespace {

// The words must be written in lower case, since unit() lowers the typed word before comparing.
struct UnitWords {
    double factor;
    std::vector<const char*> words;
};

// Factors compare only within one family; convert() uses the name to refuse mixtures such as
// kilograms to metres.
struct Family {
    const char* name;
    std::vector<UnitWords> units;
};

// Factors in the family's base unit: metre, kilogram, litre, second, bit.
const std::array<Family, 5> kFamilies = {{
    {"length",
     {{0.001, {"mm"}},
      {0.01, {"cm"}},
      {1, {"m", "meter", "meters"}},
      {1000, {"km"}},
      {0.0254, {"in", "inch", "inches"}},
      {0.3048, {"ft", "foot", "feet"}},
      {0.9144, {"yd", "yard"}},
      {1609.34, {"mi", "mile", "miles"}}}},
    {"mass",
     {{0.000001, {"mg"}},
      {0.001, {"g", "gram", "grams"}},
      {1, {"kg"}},
      {0.453592, {"lb", "lbs", "pound", "pounds"}},
      {0.0283495, {"oz", "ounce", "ounces"}},
      {1000, {"ton"}}}},
    {"volume",
     {{0.001, {"ml"}},
      {1, {"l", "liter", "liters", "litre", "litres"}},
      {0.00492892, {"tsp"}},
      {0.0147868, {"tbsp"}},
      {0.24, {"cup", "cups"}},
      {0.0295735, {"floz"}},
      {3.78541, {"gal", "gallon"}},
      {0.473176, {"pint"}},
      {1000, {"cbm"}}}},
    {"duration",
     {{1, {"s", "sec", "secs", "second", "seconds"}},
      {60, {"min", "mins", "minute", "minutes"}},
      {3600, {"h", "hr", "hour", "hours"}}}},
    {"storage",
     {{8, {"b", "byte", "bytes"}},
      {8e3, {"kb"}},
      {8e6, {"mb"}},
      {8e9, {"gb"}},
      {8e12, {"tb"}},
      {1, {"bit"}}}},
}};

// Kept in upper case, because currencyCode() raises the typed word before comparing.
const std::array<const char*, 21> kCurrencyCodes = {"USD", "EUR", "GBP", "CHF", "JPY", "CAD", "AUD",
                                                    "CNY", "INR", "ZAR", "SEK", "NOK", "NZD", "BRL",
                                                    "MXN", "SGD", "HKD", "KRW", "PLN", "DKK", "TRY"};

std::optional<QString> convertCurrency(const QString& from, const QString& to, const CurrencyRates& rates,
                                       double amount) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates,
    // before the division.
    if (!rates.contains(from) || !rates.contains(to) || !(rates[from] > 0))
        return std::nullopt;
    // Rates are units per one common base: with USD at 1 and EUR at 0.8, 40 EUR gives 40 / 0.8 * 1
    // = 50 USD.
    const double converted = amount / rates[from] * rates[to];
    if (!std::isfinite(converted))
        return std::nullopt;
    return currencyPrefix(to) + CalculatorEvaluator::format(converted);
}

} // namespace

std::optional<QString> convert(const QString& source, const QString& target, const CurrencyRates& rates,
                               double amount) {
    // A currency paired with anything else falls through to the units, where no currency code is
    // listed, and ends without a result.
    if (const std::optional<QString> from = currencyCode(source)) {
        if (const std::optional<QString> to = currencyCode(target))
            return convertCurrency(*from, *to, rates, amount);
    }
    const std::optional<Unit> from = unit(source);
    const std::optional<Unit> to = unit(target);
    if (!from || !to || from->family != to->family)
        return std::nullopt;
    // 3 ft to in: 3 * 0.3048 / 0.0254 = 36.
    const double converted = amount * from->factor / to->factor;
    if (!std::isfinite(converted))
        return std::nullopt;
    // The target is shown as the caller passed it, not as the table spells it.
    return CalculatorEvaluator::format(converted) + ' ' + target;
}

std::optional<QString> currencyCode(const QString& word) {
    if (word == "$")
        return QStringLiteral("USD");
    if (word == u"€")
        return QStringLiteral("EUR");
    if (word == u"£")
        return QStringLiteral("GBP");
    const QString upper = word.toUpper();
    for (const char* code : kCurrencyCodes) {
        if (upper == QLatin1String(code))
            return upper;
    }
    return std::nullopt;
}

QString currencyPrefix(const QString& code) {
    if (code == "USD")
        return QStringLiteral("$");
    if (code == "EUR")
        return QStringLiteral("€");
    if (code == "GBP")
        return QStringLiteral("£");
    if (code == "JPY")
        return QStringLiteral("¥");
    return code + ' ';
}

// Case is dropped, so "MB", "Mb" and "mb" all mean megabytes: 8e6 bits.
std::optional<Unit> unit(const QString& word) {
    const QString lower = word.toLower();
    for (const Family& family : kFamilies) {
        for (const UnitWords& unit : family.units) {
            for (const char* candidate : unit.words) {
                if (lower == QLatin1String(candidate))
                    return Unit{unit.factor, QString::fromLatin1(family.name)};
            }
        }
    }
    return std::nullopt;
}

} // namespace CalculatorUnits
