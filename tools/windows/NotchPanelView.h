#pragma once

#include "platform/x11/X11CompositorWatch.h"
#include "tools/windows/NotchDisplayMetrics.h"

#include <QList>
#include <QMap>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <optional>

class EqualizerBars;
class NotchState;
class NotchTool;
class QMimeData;
class QPainterPath;

// What the notch panel's window shows: folded, a black tab at the top centre with bouncing bars while
// something plays; unfolded, a black panel with up to four widgets in a row. Its own state (the file
// shelf among it) lives as long as the window.
class NotchPanelView : public QWidget {
    Q_OBJECT
public:
    enum class Module { nowPlaying, meetings, quickActions, shelf };

    NotchPanelView(NotchTool& tool, NotchState& state, QWidget* parent = nullptr);
    ~NotchPanelView() override;

    static int cellWidth(Module module);
    // The switched-on widgets in their fixed order, the first `maxItems` of them, as many as the
    // unfolded panel holds within `maxWidth`.
    static QList<Module> visibleModules(const NotchTool& tool, double maxWidth);
    // The empty band above the widgets that a camera housing would cover.
    static double notchInset(const NotchDisplayMetrics& metrics);
    // Side margins, the cells, and a divider between neighbours.
    static double expandedWidth(const QList<Module>& modules);
    static QSizeF collapsedSize(const NotchDisplayMetrics& metrics);
    static QSizeF expandedSize(const QList<Module>& modules, const NotchDisplayMetrics& metrics);
    // The local file locations a drag carries; anything else it carries is not for the shelf.
    static QList<QUrl> localFiles(const QMimeData& data);

    QList<Module> modules() const { return m_modules; }
    // The widget shown for a module, or null.
    QWidget* cell(Module module) const { return m_cells.value(module); }
    EqualizerBars* bars() const { return m_bars; }
    // The drawn panel as it stands in the animation, in this widget's coordinates.
    QRectF panelRect() const;

    // Ends the fold animation where it stands: a window being dropped has nothing left to move.
    void stopAnimation();

    // Refreshes the meetings on unfolding, at most once every 15 seconds.
    void refreshOnExpand();

    const QList<QUrl>& shelf() const { return m_shelf; }
    bool dropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);
    // Queues each local file of a drop for the shelf; the drop is always taken.
    bool handleShelfDrop(const QMimeData& data);
    void addToShelf(const QUrl& location);
    void removeFromShelf(const QUrl& location);
    void reveal(const QUrl& location);

signals:
    void shelfChanged();
    void dropTargetedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followTool();
    double roomForPanel() const;
    void followExpanded();
    void rebuildRow();
    QWidget* buildCell(Module module);
    void setProgress(double progress);
    void layoutPanel();
    void updateBars();
    QPainterPath panelShape() const;
    double radius() const;

    NotchTool& m_tool;
    NotchState& m_state;
    // Translucency blends only while a compositor runs; without one the window is cut to the panel.
    X11CompositorWatch m_compositor;
    QList<Module> m_modules;
    QMap<Module, QWidget*> m_cells;
    QList<QUrl> m_shelf;
    bool m_dropTargeted = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastExpandedRefresh;
    double m_progress;
    QVariantAnimation m_animation;
    QWidget* m_body;
    QWidget* m_row = nullptr;
    EqualizerBars* m_bars;
};
