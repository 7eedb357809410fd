/*
 * Converts a table of currency rates to and from JSON bytes, both for storage and for a service's
 * reply. The two decoders share one parse step and one strict conversion, so a document yields
 * either its full table or nothing. What encodeRates writes, decodeStoredRates reads back, as long
 * as the rates are finite.
 */
#include "tools/capture/CurrencyRates.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

std::optional<CurrencyRates> ratesFromObject(const QJsonObject& object) {
    CurrencyRates rates;
    // One value that is not a finite number rejects the whole table, so a bad document cannot
    // leave a partial one. An empty object gives an empty table, and zero or negative numbers
    // pass.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble() || !std::isfinite(it.value().toDouble()))
            return std::nullopt;
        rates.insert(it.key(), it.value().toDouble());
    }
    return rates;
}

std::optional<QJsonObject> jsonObject(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

CurrencyRates dollarOnlyRates() {
    return {{QStringLiteral("USD"), 1.0}};
}

std::optional<CurrencyRates> decodeStoredRates(const QByteArray& data) {
    const std::optional<QJsonObject> object = jsonObject(data);
    if (!object)
        return std::nullopt;
    return ratesFromObject(*object);
}

QByteArray encodeRates(const CurrencyRates& rates) {
    QJsonObject object;
    for (auto it = rates.begin(); it != rates.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CurrencyRates> decodeRatesReply(const QByteArray& body) {
    const std::optional<QJsonObject> object = jsonObject(body);
    if (!object || !object->value("rates").isObject())
        return std::nullopt;
    return ratesFromObject(object->value("rates").toObject());
}
