#pragma once

#include <QColor>
#include <QWidget>

// A rounded square of side `size` (corner radius 0.26 × size) with a symbol of `glyph` points on it:
// filled with the accent gradient and a dark glyph, or with the tint at 15 % and a tinted glyph.
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QString& symbol, const QColor& tint, double size, double glyph, bool gradient,
             QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    bool gradient() const { return m_gradient; }
    void setGradient(bool gradient);
    double cornerRadius() const { return 0.26 * m_size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    double m_size;
    double m_glyph;
    bool m_gradient;
};
