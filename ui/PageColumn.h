#pragma once

#include <QVBoxLayout>

// The column of a page in a scrolling panel. Given less height than its content needs, it lays the
// content out at the height needed, past the page's bottom, instead of squeezing it: a page still at
// its old height when a row is added would squeeze its longest list and give the room back once the
// panel caught up, laying out every row of it twice for each row added.
class PageColumn : public QVBoxLayout {
public:
    explicit PageColumn(QWidget* page);

    void setGeometry(const QRect& rect) override;
};
