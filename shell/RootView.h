#pragma once

#include "app/ToolID.h"

#include <QWidget>

class AppState;
class Route;

// The whole content of the panel and the preview window: the page that the app model's route names,
// built fresh on every route change, on the panel's dark background and palette.
class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(AppState& app, QWidget* parent = nullptr);

    QWidget* page() const { return m_page; }
    // The height the page needs at the given width, wrapped texts included.
    int fittingHeight(int width) const;

private:
    void showPage();
    QWidget* makePage(const Route& route);
    QWidget* makeToolPage(ToolID kind);

    AppState& m_app;
    QWidget* m_page = nullptr;
};
