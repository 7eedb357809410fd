#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

#include <optional>

class QGraphicsOpacityEffect;

// The meetings page's and the alert's buttons: a symbol and a text centred on a filled rounded
// rectangle, the whole of which takes the click. A disabled one is drawn at 40 % opacity.
class MeetingButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        double radius;
        QColor foreground;
        double symbolSize;
        double textSize;
        QFont::Weight weight;
        int spacing;
        QMargins padding;
    };

    MeetingButton(const std::optional<QString>& symbol, const QString& text, const Look& look,
                  QWidget* parent = nullptr);

    void setUsable(bool usable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QGraphicsOpacityEffect* m_opacity;
};
