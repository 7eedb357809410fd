/*
 * Shows a file through the session's file manager without blocking. reveal() ignores anything but
 * a local file, sends the request and returns; openFolder() steps in when the bus is not connected
 * or the call fails.
 */
#include "platform/reveal/FileManagerFileReveal.h"

#include "platform/links/LinkOpener.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

FileManagerFileReveal::FileManagerFileReveal(QDBusConnection bus, LinkOpener& links, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_links(links) {}

void FileManagerFileReveal::reveal(const QUrl& file) {
    if (!file.isLocalFile() || file.toLocalFile().isEmpty())
        return;
    if (!m_bus.isConnected()) {
        openFolder(file);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup identifier, left empty here.
    call << QStringList{QUrl::fromLocalFile(file.toLocalFile()).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, file] {
        watcher->deleteLater();
        // A timeout counts as an error too, so the folder may open only after kTimeoutMs.
        if (watcher->isError())
            openFolder(file);
    });
}

// The folder only: opening the item could run it.
void FileManagerFileReveal::openFolder(const QUrl& file) {
    m_links.open(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}
