#pragma once

#include "app/QuinbleTool.h"
#include "tools/capture/CalcLine.h"
#include "tools/capture/CurrencyRates.h"

#include <QList>

class RatesDownloader;
class UserDefaults;

// The calculator: the pad of lines the user typed (kept across launches) and the exchange-rate map,
// refreshed by one download per launch.
class CalculatorTool : public QuinbleTool {
    Q_OBJECT
public:
    // Where the exchange-rate service lives; "latest?from=USD" is appended.
    static inline const QString kRatesBaseURLKey = QStringLiteral("calc.ratesBaseURL");
    static inline const QString kDefaultRatesBaseURL = QStringLiteral("https://api.frankfurter.app/");
    // The most the stored pad takes in the settings file (as JSON, before its base64): the file is set
    // aside whole at launch past 16 MiB, and every other setting must fit beside the pad.
    static constexpr qsizetype kMaxStoredPadBytes = 4 * 1024 * 1024;

    CalculatorTool(UserDefaults& defaults, RatesDownloader& downloader, QObject* parent = nullptr);

    QString status() const override;

    const QList<CalcLine>& lines() const { return m_lines; }
    // Writes the pad store on every call; notifies only when the list differs.
    void setLines(const QList<CalcLine>& lines);
    // The text of the line with that id, as setLines with that one line changed.
    void setText(const QUuid& id, const QString& text);

    const CurrencyRates& rates() const { return m_rates; }
    void setRates(const CurrencyRates& rates);

    // Appends an empty line unless the last one is blank.
    void addLine();
    // The pad keeps at least one line.
    void removeLine(const QUuid& id);
    void saveLines();
    // How many lines, from the first, the last save stored: all of them unless the pad is too large.
    qsizetype storedLineCount() const { return m_storedLines; }
    void refreshRates();

signals:
    void linesChanged();
    void ratesChanged();

private:
    void loadLines();
    void linesAssigned(bool changed);
    void loadRates();
    void applyDownloadedRates(const std::optional<QByteArray>& body);

    UserDefaults& m_defaults;
    RatesDownloader& m_downloader;
    QList<CalcLine> m_lines;
    qsizetype m_storedLines = 0;
    CurrencyRates m_rates = dollarOnlyRates();
};
