/*
 * Drives a page widget without putting a window on the display. showAsInPanel() makes Qt treat the
 * page as shown, which lets the other helpers read its labels, click it and grab its picture. Both
 * kinds of screenshot get their file from screenshotPath().
 */
#include "support/PageTesting.h"

#include "app/Route.h"
#include "shell/PanelRenderer.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace PageTesting {

void showAsInPanel(QWidget& page) {
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Theme::background);
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    // Must be set before show(), which then lays the page out as usual but opens no window.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.setFixedWidth(360);
    page.show();
}

QStringList labelTexts(const QWidget* root) {
    QStringList result;
    for (const TextLabel* label : root->findChildren<TextLabel*>())
        result.append(label->text());
    return result;
}

QStringList visibleTexts(const QWidget& root) {
    QStringList result;
    for (const TextLabel* label : root.findChildren<TextLabel*>()) {
        // Asks whether the label would show if `root` did, so `root` itself may be hidden.
        if (label->isVisibleTo(&root))
            result.append(label->text());
    }
    return result;
}

bool isShownIn(QWidget& page, const QString& name) {
    QWidget* widget = settledChild(page, name);
    return widget && widget->isVisibleTo(&page);
}

void click(QWidget* widget) {
    // The assertion leaves only this function; the calling test goes on after the failure.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QString screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(QUINBLE_BINARY_DIR) + "/screenshots";
    QDir().mkpath(folder);
    return folder + "/" + name + ".png";
}

bool saveScreenshot(QWidget& page, const QString& name) {
    page.adjustSize();
    QCoreApplication::processEvents();
    return page.grab().toImage().save(screenshotPath(name));
}

bool savePanelScreenshot(AppState& app, const Route& route, const QString& name) {
    return renderPanel(app, route).save(screenshotPath(name));
}

} // namespace PageTesting
