#pragma once

class QUrl;

// Hands a link to the desktop's default handler: web pages to the browser, folders to the file manager.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // False when the link was refused or no handler could be started.
    virtual bool open(const QUrl& url) = 0;
};

// Only http and https links taken from outside text (calendars, notes) may be opened.
bool isWebLink(const QUrl& url);
