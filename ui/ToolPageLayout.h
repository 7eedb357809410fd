#pragma once

class QVBoxLayout;
class QWidget;

// Lays out a tool page: the header on top, then a content column (padding 16, spacing 14), then free
// space. Returns the content column for the page to fill.
QVBoxLayout* makeToolPageLayout(QWidget* page, QWidget* header);

// Puts `next` where `current` stands (below the header, at index 1, the first time) and makes it
// current. The old widgets may be the sender of the change, so they go on the next turn of the
// event loop.
void replacePageContent(QVBoxLayout* layout, QWidget*& current, QWidget* next);
