#pragma once

#include "tools/capture/CurrencyRates.h"

#include <QString>

#include <optional>

// What the calculator knows of units and money: the conversion step of "amount unit in|to unit".
namespace CalculatorUnits {

struct Unit {
    double factor; // one unit in the family's base unit
    QString family;
};

// The converted amount with the target's currency prefix or unit word, or none.
std::optional<QString> convert(const QString& source, const QString& target, const CurrencyRates& rates,
                               double amount);

// One of the 21 supported codes in any case, or the sign $, € or £.
std::optional<QString> currencyCode(const QString& word);
QString currencyPrefix(const QString& code);
std::optional<Unit> unit(const QString& word);

} // namespace CalculatorUnits
