/*
 * Stacks rows by hand and caches each row's rectangle along with the column's height and width
 * hints. append() extends those caches by one row, while relayout() rebuilds them after a change
 * of width, a layout request, a show or a removal. m_rows and m_places run in parallel, index for
 * index. heightForWidth() answers from m_height at the current width and otherwise from a
 * one-entry cache.
 */
#include "ui/LongColumn.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

LongColumn::LongColumn(QWidget* parent)
    : QWidget(parent) {}

void LongColumn::append(QWidget* row) {
    row->setParent(this);
    const int height = measure(row, width());
    // The top is the height before this row is added: after rows of 20 and 30 it is 50.
    m_places.append(QRect(0, m_height, width(), height));
    m_rows.append(row);
    row->setGeometry(m_places.last());
    m_height += height;
    m_hintWidth = std::max(m_hintWidth, row->sizeHint().width());
    m_minimumWidth = std::max(m_minimumWidth, row->minimumSizeHint().width());
    if (row->hasHeightForWidth())
        ++m_heightForWidthRows;
    // Keeps the cached answer for the other width right without measuring the earlier rows again.
    if (m_askedWidth >= 0)
        m_askedHeight += measure(row, m_askedWidth);
    row->show();
    updateGeometry();
}

QSize LongColumn::sizeHint() const {
    return {m_hintWidth, m_height};
}

QSize LongColumn::minimumSizeHint() const {
    // The rows are never squeezed, so a layout gives them their heights whenever it can.
    return {m_minimumWidth, m_height};
}

bool LongColumn::hasHeightForWidth() const {
    return m_heightForWidthRows > 0;
}

int LongColumn::heightForWidth(int width) const {
    if (width == this->width())
        return m_height;
    if (width != m_askedWidth) {
        int height = 0;
        for (const QWidget* row : m_rows)
            height += measure(row, width);
        m_askedWidth = width;
        m_askedHeight = height;
    }
    return m_askedHeight;
}

bool LongColumn::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutRequest: // a row's size hint may have changed, or a row was shown or hidden
    case QEvent::Show:          // rows measured before their style was applied
        relayout();
        break;
    case QEvent::ChildRemoved:
        // The child may be partly destroyed by now, so only its address is compared.
        if (const auto at = m_rows.indexOf(static_cast<QChildEvent*>(event)->child()); at >= 0) {
            m_rows.removeAt(at);
            m_places.removeAt(at);
            relayout();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void LongColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of height alone leaves every row where it is.
    if (event->size().width() != event->oldSize().width())
        relayout();
}

void LongColumn::relayout() {
    const int width = this->width();
    int top = 0;
    int hintWidth = 0;
    int minimumWidth = 0;
    int heightForWidthRows = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        QWidget* row = m_rows[i];
        const QRect place(0, top, width, measure(row, width));
        // At an unchanged width, a row that grows moves only itself and the rows below it.
        if (place != m_places[i]) {
            m_places[i] = place;
            row->setGeometry(place);
        }
        top += place.height();
        hintWidth = std::max(hintWidth, row->sizeHint().width());
        minimumWidth = std::max(minimumWidth, row->minimumSizeHint().width());
        heightForWidthRows += row->hasHeightForWidth() ? 1 : 0;
    }
    const bool hintsChanged = top != m_height || hintWidth != m_hintWidth || minimumWidth != m_minimumWidth ||
                              heightForWidthRows != m_heightForWidthRows;
    m_height = top;
    m_hintWidth = hintWidth;
    m_minimumWidth = minimumWidth;
    m_heightForWidthRows = heightForWidthRows;
    // A row's hint may have changed, so the height cached for another width no longer holds.
    m_askedWidth = -1;
    // updateGeometry() makes the parent lay out again, so unchanged hints skip it.
    if (hintsChanged)
        updateGeometry();
}

int LongColumn::measure(const QWidget* row, int width) const {
    // A row not shown yet takes its room at once; one its owner hid takes none.
    if (row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
        !row->sizePolicy().retainSizeWhenHidden())
        return 0;
    const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    // A row of fixed height has equal bounds, so it gets that height whatever its hint says.
    return std::clamp(height, row->minimumHeight(), row->maximumHeight());
}
