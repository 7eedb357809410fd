#pragma once

#include <QWidget>

class AppState;
class FSwitch;
class IconTile;
class QuinbleTool;
class SymbolImage;
class TextLabel;

// One dashboard row: the tool's tile, title and status, and its trailing control. A click outside the
// switch opens the tool's page when it has one; the row re-reads the tool whenever it changes.
class ToolRowView : public QWidget {
    Q_OBJECT
public:
    ToolRowView(QuinbleTool& tool, AppState& app, QWidget* parent = nullptr);

    QuinbleTool& tool() const { return m_tool; }
    void refresh();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QuinbleTool& m_tool;
    AppState& m_app;
    IconTile* m_tile;
    TextLabel* m_title;
    TextLabel* m_status;
    FSwitch* m_switch;
    TextLabel* m_value;
    SymbolImage* m_chevron;
    bool m_pressed = false;
};
