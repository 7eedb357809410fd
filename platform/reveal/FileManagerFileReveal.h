#pragma once

#include "platform/reveal/FileReveal.h"

#include <QDBusConnection>
#include <QObject>

class LinkOpener;

// Asks the session's file manager (org.freedesktop.FileManager1.ShowItems) to show the file selected;
// when none answers, opens the file's folder through the link opener.
class FileManagerFileReveal : public QObject, public FileReveal {
    Q_OBJECT
public:
    // Long enough for a file manager that the bus starts on demand.
    static constexpr int kTimeoutMs = 5000;

    FileManagerFileReveal(QDBusConnection bus, LinkOpener& links, QObject* parent = nullptr);

    void reveal(const QUrl& file) override;

private:
    void openFolder(const QUrl& file);

    QDBusConnection m_bus;
    LinkOpener& m_links;
};
