#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLinearGradient>

// A full-width, 44-high button: symbol and title in `fg` on a rounded rectangle filled with
// `gradient`, given in object-bounding coordinates (Theme::accentGradient()).
class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    PrimaryButton(const QString& title, const QString& symbol, const QLinearGradient& gradient,
                  const QColor& fg, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QLinearGradient gradient() const { return m_gradient; }
    void setGradient(const QLinearGradient& gradient);
    QColor foreground() const { return m_fg; }
    void setForeground(const QColor& fg);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QLinearGradient m_gradient;
    QColor m_fg;
};
