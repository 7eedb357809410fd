#pragma once

#include "ui/TextLabel.h"

#include <QStringList>

// A kit label that wraps onto at most `maxLines` lines, at word boundaries (inside a word longer than
// a line where it must); text that does not fit ends in "…" on the last line.
class ClampedTextLabel : public TextLabel {
    Q_OBJECT
public:
    ClampedTextLabel(const QString& text, int maxLines, double pixelSize, QFont::Weight weight,
                     const QColor& color, QWidget* parent = nullptr);

    // The lines drawn at a width of `width` pixels.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maxLines;
};
