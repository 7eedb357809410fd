#pragma once

class QVBoxLayout;
class QWidget;

// Lays out a tool page: the header on top, then a content column (padding 16, spacing 14), then free
// space. Returns the content column for the page to fill.
QVBoxLayout* makeToolPageLayout(QWidget* page, QWidget* header);
