#include "shell/TrayIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points Qt's icon lookup at one folder for a test and back afterwards.
class IconThemeFolder {
public:
    IconThemeFolder()
        : m_paths(QIcon::themeSearchPaths())
        , m_theme(QIcon::themeName())
        , m_fallback(QIcon::fallbackSearchPaths()) {
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName("hicolor");
    }
    ~IconThemeFolder() {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setFallbackSearchPaths(m_fallback);
        QIcon::setThemeName(m_theme);
    }
    // Installs the tray symbol as the install rules do.
    void installSymbolic() {
        QDir(m_dir.path()).mkpath("hicolor/symbolic/apps");
        QFile index(m_dir.filePath("hicolor/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
                    "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        index.close();
        ASSERT_TRUE(QFile::copy(QUINBLE_SOURCE_DIR "/shell/resources/QuinbleMenuBarIcon.svg",
                                m_dir.filePath("hicolor/symbolic/apps/quinble-symbolic.svg")));
    }

private:
    QTemporaryDir m_dir;
    QStringList m_paths;
    QString m_theme;
    QStringList m_fallback;
};

QPalette withText(const QColor& color) {
    QPalette palette;
    palette.setColor(QPalette::WindowText, color);
    return palette;
}

// The opaque colours of the drawn icon at 22 px.
QSet<QRgb> opaqueColours(const QIcon& icon) {
    const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y) | 0xff000000);
        }
    }
    return colours;
}

} // namespace

TEST(TrayIcon, InstalledSymbolIsUsedByItsThemeName) {
    IconThemeFolder theme;
    theme.installSymbolic();
    const QIcon icon = trayIcon(withText(Qt::white));
    EXPECT_EQ(icon.name(), "quinble-symbolic");
    EXPECT_FALSE(icon.pixmap(22, 22).isNull());
}

// Without the theme's symbol the icon is drawn in the palette's text colour, and drawn again in the
// new colour for a new palette.
TEST(TrayIcon, DrawnSymbolTakesThePaletteTextColour) {
    IconThemeFolder theme;
    for (const QColor& text : {QColor(Qt::white), QColor(0x1c, 0x1c, 0x1e), QColor(0xff, 0x8a, 0x00)}) {
        const QIcon icon = trayIcon(withText(text));
        EXPECT_TRUE(icon.name().isEmpty());
        const QSet<QRgb> colours = opaqueColours(icon);
        EXPECT_EQ(colours, QSet<QRgb>{text.rgb()}) << text.name().toStdString();
    }
}
