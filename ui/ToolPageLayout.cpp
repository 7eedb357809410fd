#include "ui/ToolPageLayout.h"

#include "ui/PageColumn.h"

#include <QVBoxLayout>
#include <QWidget>

QVBoxLayout* makeToolPageLayout(QWidget* page, QWidget* header) {
    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(14);

    auto* column = new PageColumn(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addLayout(content);
    column->addStretch(1);
    // Growing as rows come in repaints only what comes into view.
    page->setAttribute(Qt::WA_StaticContents);
    return content;
}

void replacePageContent(QVBoxLayout* layout, QWidget*& current, QWidget* next) {
    if (current) {
        // The layout hands back the old widget's item, which is ours.
        delete layout->replaceWidget(current, next);
        current->hide();
        current->setParent(nullptr);
        current->deleteLater();
    } else {
        layout->insertWidget(1, next);
    }
    current = next;
}
