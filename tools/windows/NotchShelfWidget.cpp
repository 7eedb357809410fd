/*
 * Shows the files kept by the panel view as a scrolling strip, or a hint while there are none, and
 * takes part in drag and drop both ways. The widget stores no files: drops and menu choices go to
 * the panel, whose shelfChanged signal makes rebuild() create the items anew from its list. Drags
 * coming in are accepted only as a copy or link, and the panel also holds the highlight flag that
 * the outline is painted from.
 */
#include "tools/windows/NotchShelfWidget.h"

#include "tools/windows/NotchPanelView.h"
#include "tools/windows/NotchSymbolButton.h"
#include "ui/Fonts.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

QColor white(double opacity) {
    return Theme::withOpacity(Qt::white, opacity);
}

// One shelved file: its icon and name. Dragging it out offers a copy only, so no receiver may move
// the file away; its menu removes or reveals it. Clicks open nothing.
class ShelfItem : public QWidget {
public:
    // The item keeps a reference to the panel and its own copy of the URL, so it does not depend
    // on the shelf's list staying unchanged.
    ShelfItem(NotchPanelView& panel, const QUrl& location, QWidget* parent)
        : QWidget(parent)
        , m_panel(panel)
        , m_location(location) {
        setObjectName(QStringLiteral("shelfItem"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(3, 3, 3, 3);
        column->setSpacing(2);
        auto* icon = new QLabel(this);
        const QFileInfo file(location.toLocalFile());
        icon->setPixmap(QFileIconProvider().icon(file).pixmap(28, 28));
        icon->setFixedSize(28, 28);
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* name = new TextLabel(file.fileName(), 7.5, QFont::Normal, white(0.6), this);
        name->setFixedWidth(40);
        name->setAlignment(Qt::AlignHCenter);
        column->addWidget(name, 0, Qt::AlignHCenter);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            m_pressedAt = event->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Move events report held buttons through buttons(), not button(). Below the system's drag
        // distance the movement counts as an unsteady click.
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Qt disposes of the drag object after the drag, and the mime data belongs to the drag
        // once it is set.
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({m_location});
        drag->setMimeData(data);
        drag->setPixmap(grab());
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        // The menu lives on the stack with this item as its parent, so the item has to survive
        // until exec() returns.
        QMenu menu(this);
        // Local copies, so the actions need nothing from the item itself: choosing Remove makes
        // the shelf rebuild and discard it.
        const QUrl location = m_location;
        NotchPanelView& panel = m_panel;
        connect(menu.addAction(QStringLiteral("Remove")), &QAction::triggered, this,
                [&panel, location] { panel.removeFromShelf(location); });
        connect(menu.addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, this,
                [&panel, location] { panel.reveal(location); });
        menu.exec(event->globalPos());
    }

private:
    NotchPanelView& m_panel;
    QUrl m_location;
    QPoint m_pressedAt;
};

// The shelf keeps a reference, never the file: whatever the drag proposes, it is taken as a copy
// (or a link), so that a source offering a move does not delete the original. False when the source
// offers neither.
bool takeAsReference(QDropEvent& event) {
    const Qt::DropActions offered = event.possibleActions();
    // A source that offers only a move is refused. One offering copy and move is taken as a copy,
    // one offering only a link as a link.
    if (!(offered & (Qt::CopyAction | Qt::LinkAction))) {
        event.ignore();
        return false;
    }
    event.setDropAction(offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event.accept();
    return true;
}

QWidget* emptyHint(QWidget* parent) {
    auto* hint = new QWidget(parent);
    auto* column = new QVBoxLayout(hint);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addStretch(1);
    auto* tray = new NotchSymbolButton(QStringLiteral("tray.and.arrow.down"), 12, white(0.28), hint);
    // Lets the mouse through to the widget below, since this button is only a picture.
    tray->setAttribute(Qt::WA_TransparentForMouseEvents);
    tray->setFixedSize(tray->sizeHint());
    column->addWidget(tray, 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(QStringLiteral("Drop files"), 9.5, QFont::Normal, white(0.28), hint), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
    return hint;
}

} // namespace

NotchShelfWidget::NotchShelfWidget(NotchPanelView& panel, QWidget* parent)
    : QWidget(parent)
    , m_panel(panel)
    , m_pages(new QStackedLayout(this))
    , m_scroll(new QScrollArea(this))
    , m_strip(new QWidget)
    , m_row(new QHBoxLayout(m_strip)) {
    setAcceptDrops(true);
    // The hint has to be added first: rebuild() shows page 0 for an empty shelf and page 1 for the
    // strip.
    m_pages->addWidget(emptyHint(this));
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    m_strip->setAttribute(Qt::WA_TranslucentBackground);
    // The scroll area takes ownership of the strip, which was created without a parent.
    m_scroll->setWidget(m_strip);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Viewport, strip and scroll area all have to stay unpainted for the panel's black to show
    // through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    m_pages->addWidget(m_scroll);
    connect(&m_panel, &NotchPanelView::shelfChanged, this, &NotchShelfWidget::rebuild);
    connect(&m_panel, &NotchPanelView::dropTargetedChanged, this, qOverload<>(&QWidget::update));
    rebuild();
}

QList<QWidget*> NotchShelfWidget::items() const {
    QList<QWidget*> found;
    for (int i = 0; i < m_row->count(); ++i) {
        // The trailing stretch is a layout item without a widget and is passed over.
        if (QWidget* item = m_row->itemAt(i)->widget())
            found.append(item);
    }
    return found;
}

void NotchShelfWidget::rebuild() {
    // Later: a menu of the item being removed is still running.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once, because deletion waits for the event loop and the old item would be
            // seen beside the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so each is disposed
        // of separately.
        delete item;
    }
    // The loop above removed the stretch as well. Items go in just before it, at count() - 1: the
    // first file at 0, the second at 1, which keeps the shelf's order from the left.
    m_row->addStretch(1);
    for (const QUrl& location : m_panel.shelf())
        m_row->insertWidget(m_row->count() - 1, new ShelfItem(m_panel, location, m_strip));
    m_pages->setCurrentIndex(m_panel.shelf().isEmpty() ? 0 : 1);
}

void NotchShelfWidget::dragEnterEvent(QDragEnterEvent* event) {
    // The files are checked first, so a drag without local files is never accepted and causes no
    // highlight. Qt sends moves and the drop only to a widget that accepted the enter event.
    if (!NotchPanelView::localFiles(*event->mimeData()).isEmpty() && takeAsReference(*event))
        m_panel.setDropTargeted(true);
}

// Each move proposes an action again (Shift proposes a move).
void NotchShelfWidget::dragMoveEvent(QDragMoveEvent* event) {
    takeAsReference(*event);
}

void NotchShelfWidget::dragLeaveEvent(QDragLeaveEvent*) {
    m_panel.setDropTargeted(false);
}

void NotchShelfWidget::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight has to be cleared here, whether or
    // not the drop is taken.
    m_panel.setDropTargeted(false);
    // The action is set again because the drop event carries its own proposal, and the source acts
    // on the final one.
    if (takeAsReference(*event))
        m_panel.handleShelfDrop(*event->mimeData());
}

void NotchShelfWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(white(m_panel.dropTargeted() ? 0.4 : 0.07), 0.5);
    pen.setDashPattern({6, 6}); // in pen widths: 3 points drawn, 3 left out
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the 0.5 pen width, so the outline is not cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
}
