#pragma once

#include <QFont>
#include <QLabel>

// A label of the kit: plain text only (text from outside is never read as markup), in the UI font at a
// size in logical pixels and one colour. Single-line labels that do not wrap end in "…" when cut.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    TextLabel(const QString& text, double pixelSize, QFont::Weight weight, const QColor& color,
              QWidget* parent = nullptr);

    QColor color() const;
    void setColor(const QColor& color);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
