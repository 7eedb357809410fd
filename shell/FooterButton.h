#pragma once

#include <QAbstractButton>

// A footer button: symbol and label in Theme::textSecondary, padded 9 × 7, no look of its own.
class FooterButton : public QAbstractButton {
    Q_OBJECT
public:
    FooterButton(const QString& symbol, const QString& label, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};
