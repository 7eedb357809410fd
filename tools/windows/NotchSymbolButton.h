#pragma once

#include <QAbstractButton>
#include <QColor>

// A button of the notch panel without chrome: one symbol, optionally on a rounded square or a circle.
class NotchSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Backdrop { none, roundedSquare, circle };

    NotchSymbolButton(const QString& symbol, double pointSize, const QColor& tint, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    void setBackdrop(Backdrop backdrop, const QColor& fill);
    QColor fill() const { return m_fill; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    double m_pointSize;
    QColor m_tint;
    Backdrop m_backdrop = Backdrop::none;
    QColor m_fill;
};
