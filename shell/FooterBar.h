#pragma once

#include <QWidget>

class AppState;

// The dashboard's last element: a hairline over Settings (leading) and Quit (trailing).
class FooterBar : public QWidget {
    Q_OBJECT
public:
    explicit FooterBar(AppState& app, QWidget* parent = nullptr);
};
