/*
 * Paints a tinted dashed box that works as a button and as a target for files. A drag with URLs
 * sets the targeted state, leaving or dropping clears it, and each change repaints the outline
 * stronger or fainter. A drop then sends fileDropped once per local file, while a click comes out
 * as the button's ordinary clicked signal.
 */
#include "tools/media/DropZone.h"

#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

DropZone::DropZone(const QColor& tint, QWidget* parent)
    : QAbstractButton(parent)
    , m_tint(tint) {
    setCursor(Qt::PointingHandCursor);
    setAcceptDrops(true);
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(7);
    column->addWidget(new SymbolImage(QStringLiteral("photo.badge.arrow.down"), 22, tint), 0,
                      Qt::AlignHCenter);
    column->addWidget(
        new TextLabel(QStringLiteral("Drop images or videos"), 13, QFont::DemiBold, QColor(0xE5, 0xE5, 0xEA)),
        0, Qt::AlignHCenter);
    column->addWidget(
        new TextLabel(QStringLiteral("or click to choose"), 11, QFont::Normal, Theme::textMuted), 0,
        Qt::AlignHCenter);
    // The labels let the clicks through to the whole rectangle.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The vertical policy is fixed, so the height of the contents plus 20 above and below is the
// height the box gets.
QSize DropZone::sizeHint() const {
    return layout()->sizeHint();
}

QSize DropZone::minimumSizeHint() const {
    return layout()->minimumSize();
}

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = 1.5;
    // A pen is centred on its path, so insetting by half its width, 0.75, keeps the outline from
    // being cut at the widget's edge.
    const QRectF shape = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setBrush(Theme::withOpacity(m_tint, 0.08));
    QPen pen(Theme::withOpacity(m_tint, m_targeted ? 0.7 : 0.3), stroke);
    // Dashes and gaps of 5, given in units of the pen's width.
    pen.setDashPattern({5 / stroke, 5 / stroke});
    painter.setPen(pen);
    painter.drawRoundedRect(shape, 12, 12);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here gets no drop event, so dragged text neither lights the box
    // nor lands in it.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setTargeted(true);
}

void DropZone::dragLeaveEvent(QDragLeaveEvent*) {
    setTargeted(false);
}

void DropZone::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to be cleared here.
    setTargeted(false);
    event->acceptProposedAction();
    for (const QUrl& url : event->mimeData()->urls()) {
        // Web links are passed over one by one; local files in the same drop still go through.
        if (url.isLocalFile())
            emit fileDropped(url);
    }
}

void DropZone::setTargeted(bool targeted) {
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    update();
}
