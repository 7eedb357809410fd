#pragma once

#include <QList>
#include <QWidget>

// A column that grows to thousands of rows added one at a time, such as a batch's files. A box layout
// lays out every row each time one is added, and again each time a page still at its old height
// squeezes it; here adding a row places that row alone, and the rows keep their heights whatever
// height the column is given (a squeezed column cuts them off until it is given room).
class LongColumn : public QWidget {
    Q_OBJECT
public:
    explicit LongColumn(QWidget* parent = nullptr);

    // Full width below the last row, with no space between; the column owns it from now on.
    void append(QWidget* row);
    qsizetype count() const { return m_rows.size(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The rows measured again at the column's width, and those whose place changed moved.
    void relayout();
    int measure(const QWidget* row, int width) const;

    QList<QWidget*> m_rows;
    QList<QRect> m_places;
    int m_height = 0; // of the rows at the column's width
    int m_hintWidth = 0;
    int m_minimumWidth = 0;
    int m_heightForWidthRows = 0;
    mutable int m_askedWidth = -1; // the last other width asked about, and the height there
    mutable int m_askedHeight = 0;
};
