#pragma once

#include <QWidget>

class NotchPanelView;
class QHBoxLayout;
class QScrollArea;
class QStackedLayout;

// The file-shelf cell of the unfolded notch panel: a drop target for local files that shows the
// panel's shelved files, each dragged out as a copy, removed or revealed from its menu.
class NotchShelfWidget : public QWidget {
    Q_OBJECT
public:
    explicit NotchShelfWidget(NotchPanelView& panel, QWidget* parent = nullptr);

    // The shelf items, in shelf order.
    QList<QWidget*> items() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    NotchPanelView& m_panel;
    QStackedLayout* m_pages;
    QScrollArea* m_scroll;
    QWidget* m_strip;
    QHBoxLayout* m_row;
};
