#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class QScrollArea;
class StatusPill;

// The pill of the dashboard header for a number of active tools.
struct DashboardPill {
    QString text;
    QColor color;
};
DashboardPill dashboardPill(int activeToolCount);

// The height of the tool list for the visible frame height of the main screen (nothing without one):
// the frame less 150, at most 560, never below 0.
int dashboardListHeight(std::optional<int> visibleFrameHeight);

// The home page: the product name with the active-tools pill, every tool grouped by section, and the
// footer. It keeps no state: it re-reads the tools whenever one changes.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(AppState& app, QWidget* parent = nullptr);

    StatusPill* pill() const { return m_pill; }
    QScrollArea* list() const { return m_list; }

private:
    QWidget* makeHeader();
    QWidget* makeList();
    void refresh();

    AppState& m_app;
    StatusPill* m_pill = nullptr;
    QScrollArea* m_list = nullptr;
};
