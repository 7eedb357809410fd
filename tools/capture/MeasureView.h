#pragma once

#include <QColor>
#include <QUuid>
#include <QWidget>

class AppState;
class FSwitch;
class MeasureTool;

// The measure page: Measure size and Pick color, the results of this run with a swatch for each
// colour, the colour format option and a note.
class MeasureView : public QWidget {
    Q_OBJECT
public:
    static inline const QColor pink{0xFF, 0x37, 0x5F};

    MeasureView(MeasureTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    QWidget* makeButtons();
    QWidget* makeOptions();
    void refresh();
    void rebuildRecents();

    MeasureTool& m_tool;
    AppState& m_app;
    QWidget* m_recents = nullptr;
    FSwitch* m_hex = nullptr;
    QList<QUuid> m_shownIDs;
};
