#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// Currency code to the number of units of that currency worth one US dollar.
using CurrencyRates = QMap<QString, double>;

// The map the tool starts with: only the dollar itself.
CurrencyRates dollarOnlyRates();

// The stored form: a JSON object of numbers. Anything else decodes to nothing.
std::optional<CurrencyRates> decodeStoredRates(const QByteArray& data);
QByteArray encodeRates(const CurrencyRates& rates);

// The exchange-rate service's reply: a JSON object whose "rates" member is an object of numbers.
std::optional<CurrencyRates> decodeRatesReply(const QByteArray& body);
