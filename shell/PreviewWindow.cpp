/*
 * Opens one window on a RootView of the same fixed size and keeps its pointer in a function-local
 * static, which later calls test and previewWindow returns. Closing the window only hides it, so
 * the pointer stays set and a later call does not open another.
 */
#include "shell/PreviewWindow.h"

#include "app/AppState.h"
#include "shell/RootView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QWidget*& previewSlot() {
    static QWidget* window = nullptr;
    return window;
}

} // namespace

void openPreviewWindow(AppState& app) {
    if (previewSlot())
        return;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMinimizeButtonHint);
    window->setWindowTitle(QStringLiteral("Quinble Preview"));
    window->setFixedSize(360, 820);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new RootView(app);
    root->setFixedSize(360, 820);
    layout->addWidget(root, 0, Qt::AlignTop);
    // With no screen the window system places the window. On a free area of 1920 × 1080 at the
    // origin, (959, 539) less (179, 409) puts its corner at (780, 130).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
    previewSlot() = window;
}

void schedulePreviewWindow(AppState& app) {
    // With the app model as context, the call is dropped if the model is destroyed first.
    QTimer::singleShot(0, &app, [&app] { openPreviewWindow(app); });
}

QWidget* previewWindow() {
    return previewSlot();
}
