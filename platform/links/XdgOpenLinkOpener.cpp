#include "platform/links/XdgOpenLinkOpener.h"

#include "core/FileLog.h"

#include <QProcess>
#include <QUrl>

bool XdgOpenLinkOpener::open(const QUrl& url) {
    // Any other scheme could name a handler that runs something; the link is the only argument and,
    // starting with its scheme, can never pass for an option.
    if (!isWebLink(url) && !(url.isLocalFile() && !url.toLocalFile().isEmpty())) {
        appLog(QStringLiteral("Refused to open a link with scheme \"%1\"").arg(url.scheme()), "ERROR");
        return false;
    }
    QProcess process;
    process.setProgram(QStringLiteral("xdg-open"));
    process.setArguments({url.toString(QUrl::FullyEncoded)});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        appLog(QStringLiteral("Could not start xdg-open: %1").arg(process.errorString()), "ERROR");
        return false;
    }
    return true;
}
