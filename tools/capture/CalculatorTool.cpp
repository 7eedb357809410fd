#include "tools/capture/CalculatorTool.h"

#include "core/UserDefaults.h"
#include "platform/rates/RatesDownloader.h"
#include "tools/capture/CalculatorEvaluator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

const QString kLinesKey = QStringLiteral("calc.lines");
const QString kRatesKey = QStringLiteral("calc.rates");

// The pad that earlier versions stored as a sample; a stored copy of it is not the user's work.
const QStringList kFormerSamplePad = {"18% of 1250", "20 EUR in USD", "2 kg in pounds", "(12 + 8) * 3"};

std::optional<QStringList> decodeTexts(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        texts.append(value.toString());
    }
    return texts;
}

// A stored line longer than its field holds is cut to it: the field cannot show or edit the rest,
// and a line it does not hold whole would never match what the user types.
QString cutToField(const QString& text) {
    if (text.size() <= CalcLine::kMaxLength)
        return text;
    const bool splitsPair = text.at(CalcLine::kMaxLength - 1).isHighSurrogate();
    return text.left(CalcLine::kMaxLength - (splitsPair ? 1 : 0));
}

bool isFormerSamplePad(const QStringList& texts) {
    QStringList meaningful;
    for (const QString& text : texts) {
        if (!text.trimmed().isEmpty())
            meaningful.append(text.trimmed());
    }
    return meaningful == kFormerSamplePad;
}

} // namespace

CalculatorTool::CalculatorTool(UserDefaults& defaults, RatesDownloader& downloader, QObject* parent)
    : QuinbleTool(ToolID::calculator, parent)
    , m_defaults(defaults)
    , m_downloader(downloader) {
    loadLines();
    loadRates();
    refreshRates();
}

QString CalculatorTool::status() const {
    return QStringLiteral("Calc, units & currency");
}

void CalculatorTool::loadLines() {
    const std::optional<QStringList> texts = decodeTexts(m_defaults.data(kLinesKey).value_or(QByteArray()));
    if (texts && isFormerSamplePad(*texts)) {
        m_defaults.remove(kLinesKey);
    } else if (texts) {
        for (const QString& text : *texts)
            m_lines.append(CalcLine::withText(cutToField(text)));
    }
    if (m_lines.isEmpty())
        m_lines = {CalcLine::withText({})};
}

void CalculatorTool::loadRates() {
    if (const std::optional<QByteArray> data = m_defaults.data(kRatesKey)) {
        if (const std::optional<CurrencyRates> stored = decodeStoredRates(*data))
            m_rates = *stored;
    }
}

void CalculatorTool::setLines(const QList<CalcLine>& lines) {
    const bool changed = lines != m_lines;
    m_lines = lines;
    saveLines();
    if (changed) {
        emit linesChanged();
        emit QuinbleTool::changed();
    }
}

void CalculatorTool::setRates(const CurrencyRates& rates) {
    if (rates == m_rates)
        return;
    m_rates = rates;
    emit ratesChanged();
    emit QuinbleTool::changed();
}

void CalculatorTool::addLine() {
    if (m_lines.isEmpty() || CalculatorEvaluator::trimSpacesAndTabs(m_lines.last().text).isEmpty())
        return;
    setLines(m_lines + QList<CalcLine>{CalcLine::withText({})});
}

void CalculatorTool::removeLine(const QUuid& id) {
    QList<CalcLine> remaining = m_lines;
    remaining.removeIf([&id](const CalcLine& line) { return line.id == id; });
    setLines(remaining);
    if (m_lines.isEmpty())
        setLines({CalcLine::withText({})});
}

void CalculatorTool::saveLines() {
    QJsonArray texts;
    for (const CalcLine& line : m_lines)
        texts.append(line.text);
    m_defaults.setData(kLinesKey, QJsonDocument(texts).toJson(QJsonDocument::Compact));
}

void CalculatorTool::refreshRates() {
    const QString base = m_defaults.string(kRatesBaseURLKey).value_or(kDefaultRatesBaseURL);
    const QUrl url(base + QStringLiteral("latest?from=USD"), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty())
        return;
    QPointer<CalculatorTool> self(this);
    m_downloader.download(url, [self](std::optional<QByteArray> body) {
        if (self)
            self->applyDownloadedRates(body);
    });
}

void CalculatorTool::applyDownloadedRates(const std::optional<QByteArray>& body) {
    if (!body)
        return;
    std::optional<CurrencyRates> rates = decodeRatesReply(*body);
    if (!rates)
        return;
    rates->insert(QStringLiteral("USD"), 1.0);
    setRates(*rates);
    m_defaults.setData(kRatesKey, encodeRates(*rates));
}
