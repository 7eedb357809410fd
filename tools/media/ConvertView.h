#pragma once

#include "tools/media/ConvertJob.h"

#include <QColor>
#include <QList>
#include <QWidget>

class AppState;
class Chip;
class ConvertTool;
class QHBoxLayout;
class QAbstractButton;

// The convert page: the category bar, the output format chips, the button that opens the chooser,
// the queue of jobs, newest first, and a note.
class ConvertView : public QWidget {
    Q_OBJECT
public:
    ConvertView(ConvertTool& tool, AppState& app, const QColor& accent, QWidget* parent = nullptr);

private:
    QWidget* makeCategoryBar();
    QWidget* makeFormats();
    QWidget* makeChooseButton();
    void refresh();
    void rebuildChips();
    void rebuildQueue();

    ConvertTool& m_tool;
    AppState& m_app;
    QColor m_accent;
    QList<QAbstractButton*> m_categoryButtons;
    QHBoxLayout* m_chipRow = nullptr;
    QList<Chip*> m_chips;
    QWidget* m_queue = nullptr;
    int m_shownCategory = -1;
    QList<ConvertJob> m_shownJobs;
};
