#pragma once

#include <QList>
#include <QWidget>

class AppState;
class AudioMixerTool;
class QVBoxLayout;
class StreamRow;
class TextLabel;
class VolumeSlider;

// The mixer page: the system output with its device and volume, then one row per application
// producing audio. While shown it keeps the tool's lists fresh through the tool's monitor.
class AudioMixerView : public QWidget {
    Q_OBJECT
public:
    AudioMixerView(AudioMixerTool& tool, AppState& app, QWidget* parent = nullptr);
    ~AudioMixerView() override;

    // The master volume in percent, rounded to the nearest whole number.
    static QString masterText(float volume);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeOutputCard();
    QWidget* makeEmptyCard();
    void refresh();
    void rebuildRows();

    AudioMixerTool& m_tool;
    AppState& m_app;
    TextLabel* m_outputName = nullptr;
    VolumeSlider* m_master = nullptr;
    TextLabel* m_masterText = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_streamsCard = nullptr;
    QVBoxLayout* m_streamsLayout = nullptr;
    QList<quint32> m_rowIDs;
    QList<StreamRow*> m_rows;
};
