#include "shell/TrayIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>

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

// The share of the icon's pixels that stand out from a bar of that colour once drawn on it.
double standingOut(const QIcon& icon, int side, const QColor& bar) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(bar);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, icon.pixmap(side, side));
    painter.end();
    int count = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (std::abs(qGray(image.pixel(x, y)) - qGray(bar.rgb())) > 150)
                ++count;
        }
    }
    return double(count) / (side * side);
}

} // namespace

TEST(TrayIcon, InstalledSymbolIsUsedByItsThemeName) {
    IconThemeFolder theme;
    theme.installSymbolic();
    const QIcon icon = trayIcon();
    EXPECT_EQ(icon.name(), "quinble-symbolic");
    EXPECT_FALSE(icon.pixmap(22, 22).isNull());
}

// Without the theme's symbol the icon is drawn: it shows on GNOME's black bar and on a light panel
// alike, at every size a tray asks for.
TEST(TrayIcon, DrawnSymbolShowsOnDarkAndLightBars) {
    IconThemeFolder theme;
    const QIcon icon = trayIcon();
    EXPECT_TRUE(icon.name().isEmpty());
    for (const int side : {16, 22, 32, 64}) {
        for (const QColor& bar :
             {QColor(Qt::black), QColor(0x24, 0x24, 0x24), QColor(Qt::white), QColor(0xEB, 0xEB, 0xED)}) {
            EXPECT_GT(standingOut(icon, side, bar), 0.15) << side << " px on " << bar.name().toStdString();
        }
    }
}
