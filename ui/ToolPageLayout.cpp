#include "ui/ToolPageLayout.h"

#include <QVBoxLayout>
#include <QWidget>

QVBoxLayout* makeToolPageLayout(QWidget* page, QWidget* header) {
    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(14);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addLayout(content);
    column->addStretch(1);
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
