#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QUrl>

// The compress page's drop target: a dashed rounded rectangle that takes a click anywhere and drops
// of files. Each dropped local file is reported on its own; the drop always counts as done.
class DropZone : public QAbstractButton {
    Q_OBJECT
public:
    explicit DropZone(const QColor& tint, QWidget* parent = nullptr);

    bool isTargeted() const { return m_targeted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void fileDropped(const QUrl& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);

    QColor m_tint;
    bool m_targeted = false;
};
