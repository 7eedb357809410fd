/*
 * Checks the start-up hold of QtNetworkRatesDownloader against a local HTTP server. The request is
 * made at once, and the test then runs the event loop by hand, first to a point inside the hold
 * and then until the answer arrives.
 */
#include "platform/rates/QtNetworkRatesDownloader.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

// A request made right after start-up reaches the server only once the hold has passed, and still
// gets its answer.
TEST(QtNetworkRatesDownloader, RequestsAtStartWaitForTheHold) {
    LocalHttpServer server(200, R"({"rates": {}})");
    QtNetworkRatesDownloader downloader(std::chrono::seconds(10), 4096, std::chrono::milliseconds(600));
    QElapsedTimer elapsed;
    elapsed.start();
    // The outer optional tells whether the callback has run, the inner one whether it brought a
    // body.
    std::optional<std::optional<QByteArray>> answer;
    downloader.download(QUrl(server.baseURL() + "latest?from=USD"),
                        [&answer](std::optional<QByteArray> body) { answer = std::move(body); });

    // 300 ms is half of the 600 ms hold. Events are processed meanwhile, so a request sent too
    // early would reach the server and be seen.
    while (elapsed.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing is sent during the hold";
    EXPECT_FALSE(answer.has_value());

    // The limit turns a lost answer into a failure instead of an endless loop.
    while (!answer && elapsed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value_or(QByteArray()), R"({"rates": {}})");
    EXPECT_GE(elapsed.elapsed(), 600);
    // The held request must go out once, not once at the call and again after the hold.
    EXPECT_EQ(server.requests().size(), 1);
}
