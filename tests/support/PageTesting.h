#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

class AppState;
class Route;

// What the page tests do to a page: show it as the panel would, read it, click it and keep a
// picture of it in the build folder for people to look at.
namespace PageTesting {

// Shows the page offscreen at the panel's width, on the panel's background.
void showAsInPanel(QWidget& page);

// The texts of the labels below `root`: all of them, or those shown.
QStringList labelTexts(const QWidget* root);
QStringList visibleTexts(const QWidget& root);

// The named widget below `page` once pending events have run and replaced rows are gone.
template <typename T = QWidget> T* settledChild(QWidget& page, const QString& name) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return page.findChild<T*>(name);
}
// Whether the named widget exists and is shown within `page`.
bool isShownIn(QWidget& page, const QString& name);

// A left click at the widget's centre; a test failure when there is no widget.
void click(QWidget* widget);

// Where a picture named `name` goes (the folder is made).
QString screenshotPath(const QString& name);
// The page at its size for its content, as a picture named `name`; true when saved.
bool saveScreenshot(QWidget& page, const QString& name);
// The whole panel on `route`, as the panel would draw it; true when saved.
bool savePanelScreenshot(AppState& app, const Route& route, const QString& name);

} // namespace PageTesting
