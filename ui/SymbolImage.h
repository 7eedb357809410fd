#pragma once

#include <QColor>
#include <QWidget>

// A system symbol drawn in one tint, in a square box that fits the symbol size.
class SymbolImage : public QWidget {
    Q_OBJECT
public:
    SymbolImage(const QString& symbol, double pointSize, const QColor& tint, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    double m_pointSize;
    QColor m_tint;
};
