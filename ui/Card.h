#pragma once

#include <QRegion>
#include <QWidget>

class QVBoxLayout;

// A rounded (radius 12) Theme::fill4 surface that stacks its content without gaps and cuts children
// at its corners.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    QVBoxLayout* contentLayout() const { return m_layout; }
    // What of a card of `size` its children may cover: all but what lies outside the rounded corners.
    static QRegion maskFor(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* m_layout;
};
