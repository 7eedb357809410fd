/*
 * Raises the height a page column is laid out in: offered 300 but needing 420, it uses 420.
 */
#include "ui/PageColumn.h"

#include <algorithm>

PageColumn::PageColumn(QWidget* page)
    : QVBoxLayout(page) {}

void PageColumn::setGeometry(const QRect& rect) {
    const int needed = hasHeightForWidth() ? heightForWidth(rect.width()) : sizeHint().height();
    QVBoxLayout::setGeometry(QRect(rect.topLeft(), QSize(rect.width(), std::max(rect.height(), needed))));
}
