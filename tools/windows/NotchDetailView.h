#pragma once

#include <QWidget>

class AppState;
class NotchTool;
class PanelHeader;
class QVBoxLayout;

// The notch page: the panel's switch, the item limit and the four widget switches. Rebuilt from the
// tool on each change.
class NotchDetailView : public QWidget {
    Q_OBJECT
public:
    NotchDetailView(NotchTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    void rebuild();
    QWidget* buildContent();
    QWidget* itemButtons();

    NotchTool& m_tool;
    AppState& m_app;
    PanelHeader* m_header;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};
