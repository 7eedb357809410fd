#include "platform/links/XdgOpenLinkOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// An xdg-open first on PATH that writes each argument it got on a line of its own.
class FakeXdgOpen {
public:
    FakeXdgOpen() {
        m_record = m_dir.filePath("arguments");
        QFile script(m_dir.filePath("xdg-open"));
        script.open(QIODevice::WriteOnly);
        script.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"" +
            m_record.toLocal8Bit() + "\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", m_dir.path().toLocal8Bit() + ":" + m_oldPath);
    }
    ~FakeXdgOpen() { qputenv("PATH", m_oldPath); }

    // The arguments of the one run, once it has written them; empty when it never ran.
    QStringList arguments(int waitMs) const {
        for (int waited = 0; waited <= waitMs; waited += 20) {
            QFile record(m_record);
            if (record.open(QIODevice::ReadOnly))
                return QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts);
            QThread::msleep(20);
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QString m_record;
    QByteArray m_oldPath;
};

} // namespace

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
    const char* links[] = {"https://meet.example.com/j/1?pwd=a b&x=$(id)", "file:///tmp/some folder"};
    for (const char* link : links) {
        FakeXdgOpen xdgOpen;
        const QUrl url(link);
        ASSERT_TRUE(XdgOpenLinkOpener().open(url)) << link;
        EXPECT_EQ(xdgOpen.arguments(5000), QStringList{url.toString(QUrl::FullyEncoded)}) << link;
    }
}

TEST(XdgOpenLinkOpener, RefusesOtherSchemesWithoutRunningAnything) {
    const char* links[] = {"javascript:alert(1)", "-e", "smb://server/share", "zoommtg://example.com/join"};
    for (const char* link : links) {
        FakeXdgOpen xdgOpen;
        EXPECT_FALSE(XdgOpenLinkOpener().open(QUrl(link))) << link;
        EXPECT_TRUE(xdgOpen.arguments(300).isEmpty()) << link;
    }
}
