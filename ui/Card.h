#pragma once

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* m_layout;
};
