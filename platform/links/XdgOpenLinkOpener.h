#pragma once

#include "platform/links/LinkOpener.h"

// Opens web links and local files through xdg-open, the desktop's own choice of handler.
class XdgOpenLinkOpener : public LinkOpener {
public:
    bool open(const QUrl& url) override;
};
