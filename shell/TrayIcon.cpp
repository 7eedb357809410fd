#include "shell/TrayIcon.h"

#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library: nothing pulls them in unless they are named.
static void loadResources() {
    Q_INIT_RESOURCE(quinble);
}

namespace {

const QString kSymbolicName = QStringLiteral("quinble-symbolic");

QIcon drawnIcon(const QColor& tint) {
    static const bool loaded = (loadResources(), true);
    Q_UNUSED(loaded);
    QFile file(QStringLiteral(":/QuinbleMenuBarIcon.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray svg = file.readAll().replace("#000", tint.name().toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 44, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon trayIcon(const QPalette& palette) {
    if (QIcon::hasThemeIcon(kSymbolicName))
        return QIcon::fromTheme(kSymbolicName);
    return drawnIcon(palette.color(QPalette::WindowText));
}
