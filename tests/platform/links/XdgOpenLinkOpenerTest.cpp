/*
 * Checks which links count as web links and that the opener passes an accepted link to xdg-open as
 * one argument and refuses other schemes. A fake xdg-open records the arguments it was run with.
 */
#include "platform/links/XdgOpenLinkOpener.h"
#include "support/FakeXdgOpen.h"

#include <QUrl>

#include <gtest/gtest.h>

TEST(LinkOpener, OnlyWebLinksCountAsWebLinks) {
    const struct {
        const char* link;
        bool web;
    } cases[] = {
        {"https://meet.example.com/abc-defg", true},
        {"HTTP://example.com/", true},
        {"http://", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/", false},
        {"zoommtg://example.com/join", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWebLink(QUrl(c.link)), c.web) << c.link;
}

TEST(XdgOpenLinkOpener, HandsTheLinkAsTheOnlyArgument) {
    // The space, "&" and "$(...)" would split or run if the link went through a shell; it must
    // arrive as one encoded argument, the space as %20.
    const char* links[] = {"https://meet.example.com/j/1?pwd=a b&x=$(id)", "file:///tmp/some folder"};
    for (const char* link : links) {
        FakeXdgOpen xdgOpen;
        const QUrl url(link);
        ASSERT_TRUE(XdgOpenLinkOpener().open(url)) << link;
        EXPECT_EQ(xdgOpen.arguments(5000), QStringList{url.toString(QUrl::FullyEncoded)}) << link;
    }
}

TEST(XdgOpenLinkOpener, RefusesOtherSchemesWithoutRunningAnything) {
    // "-e" has no scheme and would look like an option to the program.
    const char* links[] = {"javascript:alert(1)", "-e", "smb://server/share", "zoommtg://example.com/join"};
    for (const char* link : links) {
        FakeXdgOpen xdgOpen;
        EXPECT_FALSE(XdgOpenLinkOpener().open(QUrl(link))) << link;
        // Nothing is expected, so the wait is short: 300 ms for an unwanted call to show.
        EXPECT_TRUE(xdgOpen.arguments(300).isEmpty()) << link;
    }
}
