#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// The three bouncing bars of the folded notch panel while something plays. They start swinging when
// they appear and stop, drawing nothing more, while hidden.
class EqualizerBars : public QWidget {
    Q_OBJECT
public:
    explicit EqualizerBars(QWidget* parent = nullptr);

    bool phase() const { return m_phase; }
    // Height of one bar a given time after the bars appeared: from 3 points to its peak and back,
    // 0.42 s each way, eased, each bar starting a little later than the one on its left.
    static double barHeight(int index, qint64 msSinceAppearing);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_phase = false;
    QElapsedTimer m_since;
    QTimer m_frames;
};
