#pragma once

#include <QColor>
#include <QList>
#include <QUuid>
#include <QWidget>

class AppState;
struct CompressResult;
class CompressTool;
class FSwitch;
class LongColumn;
class QProgressBar;
class TextLabel;
class VolumeSlider;

// The compress page: the drop zone, the queue, the run's progress, the results with their savings,
// the image options and the video quality.
class CompressView : public QWidget {
    Q_OBJECT
public:
    static inline const QColor green{48, 209, 88};

    CompressView(CompressTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    QWidget* makeDropZone();
    QWidget* makeProgressCard();
    QWidget* makeCompressButton();
    QWidget* makeImageSettings();
    QWidget* makeVideoQuality();
    void refresh();
    void rebuildSelected();
    void rebuildResults();
    // Rows for the results not shown yet, and the summary.
    void appendResults();
    QWidget* resultRow(const CompressResult& result, qsizetype index) const;

    CompressTool& m_tool;
    AppState& m_app;
    QWidget* m_selected = nullptr;
    QWidget* m_progressCard = nullptr;
    TextLabel* m_currentName = nullptr;
    TextLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    QWidget* m_compressButton = nullptr;
    TextLabel* m_compressTitle = nullptr;
    QWidget* m_results = nullptr;
    LongColumn* m_resultRows = nullptr;
    TextLabel* m_savedTotal = nullptr;
    TextLabel* m_savedAverage = nullptr;
    TextLabel* m_qualityValue = nullptr;
    VolumeSlider* m_slider = nullptr;
    FSwitch* m_resize = nullptr;
    QWidget* m_maxDimensionRow = nullptr;
    TextLabel* m_maxDimensionValue = nullptr;
    FSwitch* m_strip = nullptr;
    FSwitch* m_replace = nullptr;
    QList<QWidget*> m_qualityChecks;
    QList<QUuid> m_shownPicked;
    QList<QUuid> m_shownResults;
    bool m_refreshQueued = false;
};
