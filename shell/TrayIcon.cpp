#include "shell/TrayIcon.h"

#include "ui/Theme.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>

// The resources live in a static library: nothing pulls them in unless they are named.
static void loadResources() {
    Q_INIT_RESOURCE(quinble);
}

namespace {

const QString kSymbolicName = QStringLiteral("quinble-symbolic");
// The symbol's own grid: the outline is one unit of it wide.
constexpr int kSymbolGrid = 22;

QImage symbol(const QByteArray& svg, const QColor& tint, int side) {
    QSvgRenderer renderer(QByteArray(svg).replace("#000", tint.name().toLatin1()));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon drawnIcon() {
    static const bool loaded = (loadResources(), true);
    Q_UNUSED(loaded);
    QFile file(QStringLiteral(":/QuinbleMenuBarIcon.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray svg = file.readAll();
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 44, 64}) {
        const int outline = std::max(1, side / kSymbolGrid);
        // The symbol sits inset by its outline, which would otherwise be cut at the edges.
        const int inner = side - 2 * outline;
        const QImage dark = symbol(svg, Theme::background, inner);
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        for (int dy = -outline; dy <= outline; ++dy) {
            for (int dx = -outline; dx <= outline; ++dx)
                painter.drawImage(outline + dx, outline + dy, dark);
        }
        painter.drawImage(outline, outline, symbol(svg, Theme::textPrimary, inner));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon trayIcon() {
    if (QIcon::hasThemeIcon(kSymbolicName))
        return QIcon::fromTheme(kSymbolicName);
    return drawnIcon();
}
