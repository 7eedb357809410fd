#pragma once

#include <QWidget>

class AppState;

// A page whose view is not built yet: only its header, whose back button returns to the dashboard.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, AppState& app, QWidget* parent = nullptr);
};
