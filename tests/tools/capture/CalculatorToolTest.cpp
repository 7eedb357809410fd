/*
 * Tests the calculator tool's pad of lines and its exchange rates against a settings store, in
 * memory or in a file. Creating a tool loads both from the store and may start a rates download,
 * so the tests fill the store first and create a second tool on it to act as the next launch.
 * Downloads go either to a fake that records the requests or to a real downloader talking to a
 * local server. Edits are checked in three places: the tool's lines, the stored JSON and the
 * change signal.
 */
#include "tools/capture/CalculatorTool.h"
#include "core/UserDefaults.h"
#include "platform/rates/QtNetworkRatesDownloader.h"
#include "support/FakeRatesDownloader.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The store keys the tool uses: the lines are a JSON array of strings, the rates a JSON object
// from currency code to number.
const QString kLines = QStringLiteral("calc.lines");
const QString kRates = QStringLiteral("calc.rates");

QStringList texts(const CalculatorTool& tool) {
    QStringList result;
    for (const CalcLine& line : tool.lines())
        result.append(line.text);
    return result;
}

QByteArray json(const QStringList& texts) {
    return QJsonDocument(QJsonArray::fromStringList(texts)).toJson();
}

// No value means the key is absent, which differs from an empty list: that is also what stored
// bytes that are not JSON give.
std::optional<QStringList> storedTexts(const UserDefaults& defaults) {
    const std::optional<QByteArray> data = defaults.data(kLines);
    if (!data)
        return std::nullopt;
    return QJsonDocument::fromJson(*data).toVariant().toStringList();
}

// What the store holds before the tool is created, the texts the tool must then show, and whether
// the stored bytes must stay as they were or the key must be gone.
struct PadCase {
    const char* name;
    std::optional<QByteArray> stored;
    QStringList pad;
    bool keptInStore;
};

// A stored pad counts as this sample when its texts, trimmed and without the blank ones, match in
// content and order. Swapping two lines or changing one digit makes it the user's own pad, which
// is kept.
const QStringList kSample = {"18% of 1250", "20 EUR in USD", "2 kg in pounds", "(12 + 8) * 3"};

// Stored data that can't be used, such as an array with one number among its strings, gives a
// single blank line but stays in the store untouched.
const std::vector<PadCase> kPadCases = {
    {"absent", std::nullopt, {""}, false},
    {"former sample", json(kSample), {""}, false},
    {"former sample with blanks",
     json({"", "  18% of 1250 ", "20 EUR in USD\n", "\t", "2 kg in pounds", "(12 + 8) * 3"}),
     {""},
     false},
    {"sample reordered",
     json({"20 EUR in USD", "18% of 1250", "2 kg in pounds", "(12 + 8) * 3"}),
     {"20 EUR in USD", "18% of 1250", "2 kg in pounds", "(12 + 8) * 3"},
     true},
    {"sample changed",
     json({"18% of 1250", "20 EUR in USD", "2 kg in pounds", "(12 + 8) * 4"}),
     {"18% of 1250", "20 EUR in USD", "2 kg in pounds", "(12 + 8) * 4"},
     true},
    {"verbatim", json({"  2+2 ", "", "# rent"}), {"  2+2 ", "", "# rent"}, true},
    {"blank texts", json({"", ""}), {"", ""}, true},
    {"empty array", json({}), {""}, true},
    {"not an array of strings", QByteArray("[\"1+1\", 2]"), {""}, true},
    {"not JSON", QByteArray("1+1"), {""}, true},
};

} // namespace

TEST(CalculatorTool, LoadsThePadAndDiscardsTheFormerSample) {
    for (const PadCase& c : kPadCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
        // Has to come before the tool is created, since the constructor reads the store.
        if (c.stored)
            defaults->setData(kLines, *c.stored);
        FakeRatesDownloader downloader;
        CalculatorTool tool(*defaults, downloader);

        EXPECT_EQ(texts(tool), c.pad);
        // Compares raw bytes, so loading may not even rewrite a kept pad in another JSON layout.
        EXPECT_EQ(defaults->data(kLines), c.keptInStore ? c.stored : std::nullopt);
        EXPECT_EQ(tool.status(), "Calc, units & currency");
    }
}

TEST(CalculatorTool, EditsWriteTheStoreAndTheLastLineStaysBlank) {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeRatesDownloader downloader;
    CalculatorTool tool(*defaults, downloader);
    QSignalSpy changes(&tool, &CalculatorTool::linesChanged);

    tool.addLine(); // the only line is blank
    EXPECT_EQ(texts(tool), QStringList{""});
    EXPECT_FALSE(defaults->contains(kLines));

    // Reuses the line's id, so this edits the existing line instead of replacing it.
    tool.setLines({CalcLine{tool.lines()[0].id, "2+2"}});
    tool.addLine();
    EXPECT_EQ(texts(tool), (QStringList{"2+2", ""}));
    EXPECT_EQ(storedTexts(*defaults), (QStringList{"2+2", ""}));
    // One signal from setLines and one from the second addLine; the first addLine changed nothing
    // and sent none.
    EXPECT_EQ(changes.count(), 2);

    // With the key removed, finding it again shows that setLines writes even when the lines are
    // the same.
    defaults->remove(kLines);
    tool.setLines(tool.lines()); // unchanged: stored again, nobody told
    EXPECT_EQ(storedTexts(*defaults), (QStringList{"2+2", ""}));
    EXPECT_EQ(changes.count(), 2);

    tool.setLines({tool.lines()[0], CalcLine{tool.lines()[1].id, " \t"}});
    tool.addLine(); // spaces and tabs count as blank
    EXPECT_EQ(tool.lines().size(), 2);

    tool.removeLine(tool.lines()[0].id);
    EXPECT_EQ(texts(tool), QStringList{" \t"});
    const QUuid last = tool.lines()[0].id;
    tool.removeLine(last);
    ASSERT_EQ(tool.lines().size(), 1);
    // Removing the only line leaves a fresh blank one with a new id, so the pad is never empty.
    EXPECT_NE(tool.lines()[0].id, last);
    EXPECT_EQ(storedTexts(*defaults), QStringList{""});
}

// What the store holds reads back, with any JSON reader and at the next launch, as exactly the texts typed.
TEST(CalculatorTool, TheStoreHoldsEveryTextExactly) {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeRatesDownloader downloader;
    CalculatorTool tool(*defaults, downloader);
    // Covers quotes, backslashes, control characters, a null character and surrogates. A lone
    // surrogate has no valid UTF-8 form, so it only survives the store as a JSON escape.
    const QStringList typed = {
        "",
        "20 \"EUR\" in USD",
        "C:\\path\\",
        QStringLiteral("tab\there, new\nline, \x01 and \x1f and \x7f"),
        QStringLiteral("€5 × 3 ÷ 2 − 1, 円"),
        QStringLiteral("pair \U0001F600 end"),
        QStringLiteral("lone ") + QChar(0xD83D) + QStringLiteral(" high"),
        QStringLiteral("lone ") + QChar(0xDE00) + QStringLiteral(" low"),
        QStringLiteral("high at the end ") + QChar(0xD83D),
        QString(QChar(0)) + "nul",
    };
    QList<CalcLine> lines;
    for (const QString& text : typed)
        lines.append(CalcLine::withText(text));
    tool.setLines(lines);

    const QJsonDocument stored = QJsonDocument::fromJson(defaults->data(kLines).value_or(""));
    ASSERT_TRUE(stored.isArray());
    QStringList read;
    for (const QJsonValue& value : stored.array())
        read.append(value.toString());
    EXPECT_EQ(read, typed);
    CalculatorTool relaunched(*defaults, downloader);
    EXPECT_EQ(texts(relaunched), typed);

    // One line's text changes alone; an id no longer in the pad changes nothing.
    QSignalSpy changes(&tool, &CalculatorTool::linesChanged);
    tool.setText(tool.lines()[1].id, "6*7");
    tool.setText(QUuid::createUuid(), "lost");
    // Only the second text differs from what was typed; its neighbours are as before.
    EXPECT_EQ(storedTexts(*defaults).value().mid(0, 3), (QStringList{"", "6*7", "C:\\path\\"}));
    // The unknown id sent no signal, so the count is 1 and not 2.
    EXPECT_EQ(changes.count(), 1);
}

// Creates three tools in turn on one store and one fake downloader, whose request list keeps
// growing across them.
TEST(CalculatorTool, StartsWithStoredRatesAndAsksTheConfiguredService) {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeRatesDownloader downloader;
    {
        CalculatorTool tool(*defaults, downloader);
        EXPECT_EQ(tool.rates(), dollarOnlyRates());
        ASSERT_EQ(downloader.requests.size(), 1);
        EXPECT_EQ(downloader.requests[0].url.toString(), "https://api.frankfurter.app/latest?from=USD");
    }
    // The rate for EUR is a string here, and one such member makes the tool reject the whole
    // stored map.
    defaults->setData(kRates, R"({"USD":1,"EUR":"0.9"})");
    {
        CalculatorTool tool(*defaults, downloader);
        EXPECT_EQ(tool.rates(), dollarOnlyRates());
    }
    defaults->setData(kRates, R"({"USD":1,"EUR":0.9})");
    defaults->setString(CalculatorTool::kRatesBaseURLKey, "file:///etc/");
    {
        CalculatorTool tool(*defaults, downloader);
        EXPECT_EQ(tool.rates(), (CurrencyRates{{"USD", 1}, {"EUR", 0.9}}));
        // The first two tools asked once each; the third, with a file URL as its service, added no
        // request.
        EXPECT_EQ(downloader.requests.size(), 2); // not a web address: nothing asked
    }
}

namespace {

// Tells the test when the real download has come back, whatever it brought.
class ObservedDownloader : public RatesDownloader {
public:
    // Runs the tool's callback before setting the flag, so once a test sees the flag the tool has
    // already dealt with the reply.
    void download(const QUrl& url, Done done) override {
        m_real.download(url, [this, done](std::optional<QByteArray> body) {
            done(std::move(body));
            finished = true;
        });
    }

    bool finished = false;

private:
    // The second argument bounds the reply's size: 300 codes at about twenty bytes each exceed
    // 4096, while 30 codes stay far below it.
    QtNetworkRatesDownloader m_real{std::chrono::seconds(10), 4096};
};

// Builds a service reply with codes C00, C01 and so on, valued at their index plus 0.5, so C01 is
// 1.5. The first value can be replaced, which lets a case slip in a string. USD is not among the
// codes.
QByteArray ratesReply(int codes, const QJsonValue& firstValue = 1.5) {
    QJsonObject rates;
    for (int i = 0; i < codes; ++i)
        rates.insert(QStringLiteral("C%1").arg(i, 2, 10, QChar('0')),
                     i == 0 ? firstValue : QJsonValue(i + 0.5));
    return QJsonDocument(QJsonObject{{"amount", 1}, {"base", "USD"}, {"rates", rates}}).toJson();
}

struct RatesCase {
    const char* name;
    int status;
    QByteArray body;
    bool serverUp;
    int expectedCount; // 0: the stored map stays
};

const CurrencyRates kStored = {{"USD", 1}, {"EUR", 0.5}};

} // namespace

TEST(CalculatorTool, DownloadsRatesOnceFromTheService) {
    // The expected counts are one above the codes sent, as the tool adds USD itself: 30 codes give
    // 31. The 503 case shows that a usable body is accepted whatever the status.
    const std::vector<RatesCase> cases = {
        {"30 codes", 200, ratesReply(30), true, 31},
        {"error status with rates", 503, ratesReply(3), true, 4},
        {"no rates", 200, R"({"amount":1,"base":"USD"})", true, 0},
        {"rates not an object", 200, R"({"rates":[1,2]})", true, 0},
        {"non-numeric member", 200, ratesReply(30, "0.9"), true, 0},
        {"not JSON", 200, "<html>busy</html>", true, 0},
        {"over the size bound", 200, ratesReply(300), true, 0},
        {"server down", 200, {}, false, 0},
    };
    for (const RatesCase& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.status, c.body);
        std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
        defaults->setData(kRates, encodeRates(kStored));
        defaults->setString(CalculatorTool::kRatesBaseURLKey,
                            c.serverUp ? server.baseURL() : QStringLiteral("http://127.0.0.1:1/"));
        ObservedDownloader downloader;
        CalculatorTool tool(*defaults, downloader);
        // Runs the event loop while waiting, which the network reply needs in order to arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return downloader.finished; }, 10000));

        const std::optional<CurrencyRates> stored = decodeStoredRates(defaults->data(kRates).value_or(""));
        // A refused or failed download must leave the earlier rates both in the tool and in the
        // store.
        if (c.expectedCount == 0) {
            EXPECT_EQ(tool.rates(), kStored);
            EXPECT_EQ(stored, kStored);
            continue;
        }
        // Comparing the whole list also proves that exactly one request was made.
        EXPECT_EQ(server.requests(), QList<QByteArray>{"GET /latest?from=USD HTTP/1.1"});
        EXPECT_EQ(tool.rates().size(), c.expectedCount);
        EXPECT_EQ(tool.rates().value("USD"), 1.0);
        EXPECT_EQ(tool.rates().value("C01"), 1.5);
        EXPECT_EQ(stored, tool.rates());
    }
}

// However large the pad grows (a paste of many long lines, lines of control characters that each take six
// bytes stored), the settings file stays under the size at which it is set aside at launch: every other
// setting survives, the pad comes back from its first line as far as it was stored, and the tool says how
// far that is.
TEST(CalculatorTool, EverySettingSurvivesAPadTooLargeForTheSettingsFile) {
    // The last case is too large through its count alone: 13 characters, two quotes and a comma
    // make 16 bytes a line, so two million lines need about 32 MB against the 16 MiB limit.
    const struct {
        const char* name;
        QString line;
        int count;
        bool whole;
    } cases[] = {
        {"a few lines", "2 + 2", 3, true},
        {"long plain lines", QString(CalcLine::kMaxLength, u'7'), 700, false},
        {"control characters", QString(CalcLine::kMaxLength, QChar(1)), 200, false},
        {"many short lines", "12 EUR in USD", 2000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        const QString path = config.filePath("settings.json");
        FakeRatesDownloader downloader;
        {
            std::unique_ptr<UserDefaults> defaults = UserDefaults::atPath(path);
            // A setting that has nothing to do with the calculator; it is read back below with a
            // fallback of 2, so a lost settings file would show as 2 instead of 7.
            defaults->setDouble("meet.lead", 7);
            CalculatorTool tool(*defaults, downloader);
            QList<CalcLine> pad;
            for (int i = 0; i < c.count; ++i)
                pad.append(CalcLine::withText(c.line));
            tool.setLines(pad);
            // Equal counts mean the whole pad was stored, which only the small case may reach.
            EXPECT_EQ(tool.storedLineCount() == pad.size(), c.whole);
            EXPECT_GT(tool.storedLineCount(), 0);
            // Writes the settings to disk, so that the size check and the second store see the
            // final file.
            defaults->flush();
        }
        EXPECT_LE(QFileInfo(path).size(), 16 * 1024 * 1024);

        std::unique_ptr<UserDefaults> relaunched = UserDefaults::atPath(path);
        EXPECT_EQ(defaultsDouble(*relaunched, "meet.lead", 2), 7.0);
        CalculatorTool tool(*relaunched, downloader);
        // After a relaunch the pad is just what was stored, so nothing in it may count as
        // unstored.
        EXPECT_EQ(tool.storedLineCount(), tool.lines().size());
        EXPECT_EQ(tool.lines().size() == c.count, c.whole);
        // The cut must fall between lines: each line that comes back is complete, not shortened to
        // fit.
        EXPECT_TRUE(std::all_of(tool.lines().cbegin(), tool.lines().cend(),
                                [&](const CalcLine& line) { return line.text == c.line; }));
    }
}
