#include "ui/LongColumn.h"

#include "ui/Hairline.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the moves and resizes of the widgets it watches: each one is a row laid out again.
class GeometryCounter : public QObject {
public:
    int count = 0;

    void watch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            ++count;
        return false;
    }
};

// A column in a scrolling host of the given width, as a card in the panel holds it, with room below.
struct Host {
    QScrollArea window;
    LongColumn* column = new LongColumn;

    explicit Host(int width) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(column);
        layout->addStretch(1);
        window.setFrameShape(QFrame::NoFrame);
        window.setWidgetResizable(true);
        window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window.setWidget(content);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(width, 400);
        window.show();
    }
    void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

QWidget* fixedRow(int height) {
    auto* row = new QWidget;
    row->setFixedHeight(height);
    return row;
}

// Every shown row spans the column and starts where the one above ends; the column is as high as its rows.
void expectStacked(const LongColumn& column) {
    int top = 0;
    for (const QWidget* row : column.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (row->isHidden())
            continue;
        EXPECT_EQ(row->geometry(), QRect(0, top, column.width(), row->height()))
            << row->objectName().toStdString();
        top += row->height();
    }
    EXPECT_EQ(column.sizeHint().height(), top);
    EXPECT_EQ(column.height(), top);
}

} // namespace

TEST(LongColumn, RowsSitTopToBottomAtTheirHeightsAndFollowTheirChanges) {
    Host host(328);
    auto* wrapped =
        new TextLabel(QStringLiteral("Couldn’t compress: a reason"), 11, QFont::Normal, Theme::textMuted);
    wrapped->setObjectName(QStringLiteral("wrapped"));
    wrapped->setWordWrap(true);
    QList<QWidget*> rows;
    for (int i = 0; i < 300; ++i) {
        if (i > 0)
            host.column->append(new Hairline);
        QWidget* row = i == 150 ? wrapped : fixedRow(30 + i % 7);
        row->setObjectName(QStringLiteral("row.%1").arg(i));
        host.column->append(row);
        rows.append(row);
    }
    host.settle();
    EXPECT_EQ(host.column->count(), 599);
    expectStacked(*host.column);
    const int oneLine = wrapped->height();

    // A reason that needs more lines pushes the rows below it down.
    wrapped->setText(QStringLiteral("Couldn’t compress: ") +
                     QString(40, QChar('w')).replace(QChar('w'), "word "));
    host.settle();
    EXPECT_GT(wrapped->height(), oneLine);
    EXPECT_EQ(wrapped->height(), wrapped->heightForWidth(328));
    expectStacked(*host.column);

    // A hidden row takes no room, a deleted one leaves no gap.
    rows[10]->hide();
    delete rows[20];
    host.settle();
    EXPECT_EQ(host.column->count(), 598);
    expectStacked(*host.column);

    // Narrower, the reason takes more lines again.
    const int wide = wrapped->height();
    host.window.resize(160, 400);
    host.settle();
    EXPECT_GT(wrapped->height(), wide);
    EXPECT_EQ(wrapped->width(), 160);
    expectStacked(*host.column);
}

// A page still at its old height squeezes what it holds until the panel gives it room; and a column of
// a batch's files grows by a row at a time. Neither lays out the rows already there again.
TEST(LongColumn, NeitherASqueezeNorANewRowLaysOutTheRowsAlreadyThere) {
    Host host(328);
    QList<QPointer<QWidget>> rows;
    for (int i = 0; i < 200; ++i) {
        rows.append(fixedRow(35));
        host.column->append(rows.last());
    }
    host.settle();
    QList<QRect> places;
    GeometryCounter counter;
    for (QWidget* row : rows) {
        places.append(row->geometry());
        counter.watch(row);
    }

    for (const int height : {300, 0, 200 * 35}) {
        host.column->resize(328, height);
        host.settle();
    }
    for (int i = 0; i < 300; ++i) {
        host.column->append(fixedRow(35));
        host.settle();
    }
    EXPECT_EQ(counter.count, 0);
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->geometry(), places[i]) << i;
    host.settle();
    expectStacked(*host.column);
}
