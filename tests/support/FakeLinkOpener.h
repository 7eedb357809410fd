#pragma once

#include "platform/links/LinkOpener.h"

#include <QList>
#include <QUrl>

// Records the links handed to the desktop instead of opening them.
class FakeLinkOpener : public LinkOpener {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return succeeds;
    }

    QList<QUrl> opened;
    bool succeeds = true;
};
