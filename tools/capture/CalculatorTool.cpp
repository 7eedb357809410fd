/*
 * Holds the pad's lines and the currency rates, and keeps both in the user defaults. Line changes
 * pass through linesAssigned, which stores the pad first and then signals listeners if something
 * differs. On construction the stored rates are loaded before a download is started, so
 * conversions can use them until the reply arrives; a failed download changes nothing. Lines are
 * stored as a JSON array written by hand for speed and bounded in bytes.
 */
#include "tools/capture/CalculatorTool.h"

#include "core/UserDefaults.h"
#include "platform/rates/RatesDownloader.h"
#include "tools/capture/CalculatorEvaluator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace {

const QString kLinesKey = QStringLiteral("calc.lines");
const QString kRatesKey = QStringLiteral("calc.rates");

// The pad that earlier versions stored as a sample; a stored copy of it is not the user's work.
const QStringList kFormerSamplePad = {"18% of 1250", "20 EUR in USD", "2 kg in pounds", "(12 + 8) * 3"};

std::optional<QStringList> decodeTexts(const QByteArray& data) {
    QJsonParseError error;
    // All or nothing: empty data, a document that is no array, or a single element that is no
    // string rejects the whole pad.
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
    // If the last unit kept were the first half of a surrogate pair, the cut goes one unit earlier
    // so that the pair is not split.
    const bool splitsPair = text.at(CalcLine::kMaxLength - 1).isHighSurrogate();
    return text.left(CalcLine::kMaxLength - (splitsPair ? 1 : 0));
}

// Writes without checking for room and returns the position after the last byte; encodeTexts makes
// the room. "€", U+20AC, takes the third branch and becomes E2 82 AC. Surrogates must not come
// here, and writeString sees to that.
char* writeUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

char* writeEscaped(char* out, char16_t c) {
    static const char digits[] = "0123456789abcdef";
    for (const char each :
         {'\\', 'u', digits[c >> 12], digits[(c >> 8) & 0xF], digits[(c >> 4) & 0xF], digits[c & 0xF]})
        *out++ = each;
    return out;
}

char* writeString(char* out, const QString& text) {
    *out++ = '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'"' || c == u'\\') {
            *out++ = '\\';
            *out++ = char(c);
        } else if (c < 0x20) {
            out = writeEscaped(out, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // The increment also steps over the low half, so the loop does not meet it again.
            out = writeUtf8(out, QChar::surrogateToUcs4(c, text.at(++i).unicode()));
        } else if (QChar::isSurrogate(c)) {
            out = writeEscaped(out, c); // half a pair is no character that UTF-8 can hold
        } else {
            out = writeUtf8(out, c);
        }
    }
    *out++ = '"';
    return out;
}

// At most six bytes for a code unit (an escape), and the quotes and comma around the string.
qsizetype mostBytes(const CalcLine& line) {
    // The escape is the worst case: UTF-8 needs at most three bytes for a single unit and four for
    // a pair of two.
    return 6 * line.text.size() + 3;
}

// The pad as a compact JSON array of strings, in one pass: a pad of 100,000 lines is stored on every
// keystroke, and the generic JSON writer takes tens of milliseconds for it. The lines that fit in
// `maxBytes`, from the first on; `stored` is how many.
QByteArray encodeTexts(const QList<CalcLine>& lines, qsizetype maxBytes, qsizetype& stored) {
    // An upper bound, starting with the two brackets. Counting stops once it passes maxBytes, so a
    // huge pad is not measured to its end.
    qsizetype most = 2;
    for (const CalcLine& line : lines) {
        most += mostBytes(line);
        if (most > maxBytes)
            break;
    }
    QByteArray out(std::min(most, maxBytes + 6 * qsizetype(CalcLine::kMaxLength) + 5), Qt::Uninitialized);
    char* end = out.data();
    *end++ = '[';
    stored = 0;
    for (const CalcLine& line : lines) {
        char* const before = end;
        // The writers do not check bounds, so the worst case for this line and the closing bracket
        // must fit before anything is written.
        if (end - out.data() + mostBytes(line) + 1 > out.size())
            break;
        // Past the opening bracket means an earlier line was written, and a comma is due.
        if (end - out.data() > 1)
            *end++ = ',';
        end = writeString(end, line.text);
        // Now the real size is known. A line that breaks the limit is taken back together with its
        // comma, so the array stays valid JSON.
        if (end - out.data() + 1 > maxBytes) {
            end = before;
            break;
        }
        ++stored;
    }
    *end++ = ']';
    // Cuts off the tail of the buffer, which was never initialised.
    out.truncate(end - out.data());
    return out;
}

bool isFormerSamplePad(const QStringList& texts) {
    // Blank lines and outer whitespace are ignored, but order and wording must match: a sample
    // with one extra calculation is the user's own pad and is kept.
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
    // A missing entry becomes empty data, which decodeTexts rejects, so it ends in the same single
    // empty line as an unreadable one.
    const std::optional<QStringList> texts = decodeTexts(m_defaults.data(kLinesKey).value_or(QByteArray()));
    if (texts && isFormerSamplePad(*texts)) {
        m_defaults.remove(kLinesKey);
    } else if (texts) {
        for (const QString& text : *texts)
            m_lines.append(CalcLine::withText(cutToField(text)));
    }
    // The pad starts with at least one line to type in, also after the sample was dropped or an
    // empty array was stored.
    if (m_lines.isEmpty())
        m_lines = {CalcLine::withText({})};
    m_storedLines = m_lines.size();
}

void CalculatorTool::loadRates() {
    if (const std::optional<QByteArray> data = m_defaults.data(kRatesKey)) {
        if (const std::optional<CurrencyRates> stored = decodeStoredRates(*data))
            m_rates = *stored;
    }
}

void CalculatorTool::setLines(const QList<CalcLine>& lines) {
    // Compared before the assignment, which would make the two equal.
    const bool changed = lines != m_lines;
    m_lines = lines;
    linesAssigned(changed);
}

void CalculatorTool::setText(const QUuid& id, const QString& text) {
    const auto line =
        std::find_if(m_lines.begin(), m_lines.end(), [&id](const CalcLine& each) { return each.id == id; });
    // An id that is no longer in the pad is ignored, and nothing is saved.
    if (line == m_lines.end())
        return;
    const bool changed = line->text != text;
    line->text = text;
    linesAssigned(changed);
}

void CalculatorTool::linesAssigned(bool changed) {
    // Saving comes before the signals, so listeners already find m_storedLines up to date.
    saveLines();
    if (changed) {
        emit linesChanged();
        // Qualified because the parameter `changed` hides the signal of that name.
        emit QuinbleTool::changed();
    }
}

void CalculatorTool::setRates(const CurrencyRates& rates) {
    // Equal rates cause no signal, which spares listeners from working out their results again.
    if (rates == m_rates)
        return;
    m_rates = rates;
    emit ratesChanged();
    emit QuinbleTool::changed();
}

void CalculatorTool::addLine() {
    // While the last line is blank, another one is not added, so repeated calls do not pile up
    // empty lines.
    if (m_lines.isEmpty() || CalculatorEvaluator::trimSpacesAndTabs(m_lines.last().text).isEmpty())
        return;
    m_lines.append(CalcLine::withText({}));
    linesAssigned(true);
}

void CalculatorTool::removeLine(const QUuid& id) {
    QList<CalcLine> remaining = m_lines;
    remaining.removeIf([&id](const CalcLine& line) { return line.id == id; });
    // Removing the sole line signals an empty list first and the fresh empty line after it, so
    // listeners must cope with zero lines.
    setLines(remaining);
    if (m_lines.isEmpty())
        setLines({CalcLine::withText({})});
}

void CalculatorTool::saveLines() {
    m_defaults.setData(kLinesKey, encodeTexts(m_lines, kMaxStoredPadBytes, m_storedLines));
}

void CalculatorTool::refreshRates() {
    const QString base = m_defaults.string(kRatesBaseURLKey).value_or(kDefaultRatesBaseURL);
    // The path is appended as it is, so a base URL from the defaults has to end in a slash.
    const QUrl url(base + QStringLiteral("latest?from=USD"), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty())
        return;
    // The reply can arrive after the tool is gone; the guarded pointer is then null and the body
    // is dropped.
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
    // The request asks for rates from USD, so the base is entered with a rate of 1 to stand beside
    // the others.
    rates->insert(QStringLiteral("USD"), 1.0);
    setRates(*rates);
    // Stored even when the rates equal the present ones, since setRates itself does not save.
    m_defaults.setData(kRatesKey, encodeRates(*rates));
}
