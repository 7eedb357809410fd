/*
 * Paints the lock overlay and gives the mouse a way to end the lock. The view fills its window
 * with a dark gradient and centres a card on it; refresh() rereads the countdown, the blocked
 * count and the unlock method whenever the tool signals changed. The unlock button ends the lock
 * through a click or a one-second hold, and both call the tool's deactivate(). Lock state stays in
 * the tool, so several views of one tool show the same thing.
 */
#include "tools/input-audio/CleanModeOverlayView.h"

#include "tools/input-audio/CleanModeTool.h"
#include "ui/Fonts.h"
#include "ui/RoundedSurface.h"
#include "ui/SymbolImage.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace {

constexpr int kHoldMs = 1000;
// Measured as horizontal plus vertical distance from the press. A drift of 6 and 4 adds up to 10
// and keeps the hold; 6 and 5 gives 11 and cancels it.
constexpr int kHoldSlop = 10;
const QColor kBadgeGlyph{0x3A, 0x1D, 0x00};
const QColor kCountColor{0xE5, 0xE5, 0xEA};
const QColor kKeyColor{0xC7, 0xC7, 0xCE};

// The card behind the overlay's rows.
class OverlayCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Theme::withOpacity(Theme::background, 0.9));
        painter.setPen(QPen(Theme::withOpacity(Qt::white, 0.10), 1));
        // The one-pixel pen is centred on the path, so insetting by half a pixel keeps the whole
        // border inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    }
};

// A ring, a gradient disc and the lock glyph, centred on one another.
class LockBadge : public QWidget {
public:
    LockBadge() { setFixedSize(92, 92); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Theme::withOpacity(Theme::orange, 0.08));
        painter.setPen(QPen(Theme::withOpacity(Theme::orange, 0.20), 1));
        painter.drawEllipse(QRectF(0.5, 0.5, 91, 91));
        // Margins of 13 on both sides of 66 add up to the badge's 92, which centres the disc in
        // the ring.
        const QRectF disc(13, 13, 66, 66);
        // Clears the ring's pen, which would otherwise outline the disc as well.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accentGradient(disc));
        painter.drawEllipse(disc);
        paintSymbol(painter, disc, QStringLiteral("lock.fill"), 30, kBadgeGlyph);
    }
};

// Returns its argument so that a new label can be aligned and added to a layout in one expression.
TextLabel* centred(TextLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

HoldToUnlockButton::HoldToUnlockButton(QWidget* parent)
    : QAbstractButton(parent) {
    setText(QStringLiteral("Hold to Unlock"));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // One press can emit held() at most once; the next press starts the timer again.
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMs);
    connect(&m_hold, &QTimer::timeout, this, &HoldToUnlockButton::held);
}

void HoldToUnlockButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Theme::withOpacity(Qt::white, 0.06));
    painter.setPen(QPen(Theme::stroke14, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    const QFont font = uiFont(15, QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int symbolSide = symbolBoxSide(18);
    // Symbol, gap of 9 and text are centred as one block. With a symbol box of 20 and text 111
    // wide, left is (340 - 140) / 2 = 100.
    const int left = (width() - (symbolSide + 9 + textWidth)) / 2;
    paintSymbol(painter, QRectF(left, (height() - symbolSide) / 2.0, symbolSide, symbolSide),
                QStringLiteral("lock.open.fill"), 18, Theme::textPrimary);
    painter.setFont(font);
    painter.setPen(Theme::textPrimary);
    painter.drawText(QRect(left + symbolSide + 9, 0, textWidth + 1, height()), Qt::AlignVCenter, text());
}

void HoldToUnlockButton::mousePressEvent(QMouseEvent* event) {
    // The base class must see the press too: it marks the button as down, and without that the
    // release would not emit clicked().
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressedAt = event->position().toPoint();
        m_hold.start();
    }
}

// Mouse tracking is off by default, so moves arrive only while a mouse button is down. Moving back
// does not restart a cancelled hold; that takes a new press. Releasing over the button still
// counts as a click.
void HoldToUnlockButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    if ((event->position().toPoint() - m_pressedAt).manhattanLength() > kHoldSlop)
        m_hold.stop();
}

void HoldToUnlockButton::mouseReleaseEvent(QMouseEvent* event) {
    // Stopped before the base class runs, because that may emit clicked() and so call
    // deactivate(); the timer must not add a held() after it.
    m_hold.stop();
    QAbstractButton::mouseReleaseEvent(event);
}

CleanModeOverlayView::CleanModeOverlayView(CleanModeTool& tool, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool) {
    setObjectName(QStringLiteral("cleanModeOverlay"));
    auto* card = new OverlayCard;
    card->setFixedWidth(420);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 30);
    shadow->setColor(Theme::withOpacity(Qt::black, 0.5));
    card->setGraphicsEffect(shadow);

    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(40, 40, 40, 40);
    rows->setSpacing(26);
    rows->addWidget(new LockBadge, 0, Qt::AlignHCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(
        centred(new TextLabel(QStringLiteral("Keyboard Locked"), 27, QFont::Bold, Theme::textPrimary)));
    auto* subtitle = centred(new TextLabel(QStringLiteral("Wipe away — every key is disabled."), 15,
                                           QFont::Normal, Theme::textSecondary));
    titles->addWidget(subtitle);
    rows->addLayout(titles);

    auto* status = new QVBoxLayout;
    status->setSpacing(13);
    m_countdown = new RoundedSurface(Theme::fill4, Theme::stroke14, -1);
    m_countdown->setObjectName(QStringLiteral("countdown"));
    auto* capsule = new QHBoxLayout(m_countdown);
    capsule->setContentsMargins(16, 10, 16, 10);
    capsule->setSpacing(9);
    capsule->addWidget(new SymbolImage(QStringLiteral("timer"), 18, Theme::orangeSoft));
    m_countdownText = new TextLabel(QString(), 15, QFont::DemiBold, Theme::orangeSoft);
    capsule->addWidget(m_countdownText);
    status->addWidget(m_countdown, 0, Qt::AlignHCenter);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(6);
    countRow->addStretch(1);
    m_count = new TextLabel(QString(), 13, QFont::Bold, kCountColor);
    m_count->setObjectName(QStringLiteral("blockedCount"));
    countRow->addWidget(m_count);
    countRow->addWidget(
        new TextLabel(QStringLiteral("keystrokes blocked"), 13, QFont::Normal, Theme::textMuted));
    countRow->addStretch(1);
    status->addLayout(countRow);
    rows->addLayout(status);

    auto* unlock = new QVBoxLayout;
    unlock->setSpacing(14);
    m_unlock = new HoldToUnlockButton;
    m_unlock->setObjectName(QStringLiteral("unlockButton"));
    // clicked() comes on release, held() while the mouse button is still down. On the click path
    // deactivate() runs inside this button's own event handling, so the view must not be deleted
    // directly from there; CleanModeOverlayController::hide() uses deleteLater() for that reason.
    connect(m_unlock, &QAbstractButton::clicked, this, [this] { m_tool.deactivate(); });
    connect(m_unlock, &HoldToUnlockButton::held, this, [this] { m_tool.deactivate(); });
    unlock->addWidget(m_unlock, 0, Qt::AlignHCenter);
    // A widget of its own and not a bare layout, so that refresh() can hide the whole hint with
    // one call.
    m_escHint = new QWidget;
    m_escHint->setObjectName(QStringLiteral("escHint"));
    auto* hint = new QHBoxLayout(m_escHint);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(7);
    hint->addStretch(1);
    hint->addWidget(new TextLabel(QStringLiteral("or press"), 12, QFont::Normal, Theme::textFaint));
    auto* key = new RoundedSurface(Theme::withOpacity(Qt::white, 0.08), Qt::transparent, 6);
    auto* keyText = new QHBoxLayout(key);
    keyText->setContentsMargins(8, 3, 8, 3);
    keyText->addWidget(new TextLabel(QStringLiteral("esc"), 12, QFont::DemiBold, kKeyColor));
    hint->addWidget(key);
    hint->addWidget(new TextLabel(QStringLiteral("three times"), 12, QFont::Normal, Theme::textFaint));
    hint->addStretch(1);
    unlock->addWidget(m_escHint);
    rows->addLayout(unlock);

    auto* centre = new QVBoxLayout(this);
    // Equal stretches above and below keep the card in the vertical middle at any screen height.
    centre->addStretch(1);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch(1);

    connect(&m_tool, &QuinbleTool::changed, this, &CleanModeOverlayView::refresh);
    refresh();
}

void CleanModeOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The centre lies a little above the middle: at y = 420 in a window 1000 high. Beyond the
    // radius of 900 the last colour continues. Both stops are slightly transparent, with alpha 242
    // and 247 of 255.
    QRadialGradient backdrop(QPointF(0.5 * width(), 0.42 * height()), 900);
    // Stops in the gradient's own scale: the inner 40 of 900 stays the centre colour.
    backdrop.setColorAt(40.0 / 900.0, QColor(36, 26, 16, qRound(0.95 * 255)));
    backdrop.setColorAt(1.0, QColor(10, 10, 12, qRound(0.97 * 255)));
    painter.fillRect(rect(), backdrop);
}

void CleanModeOverlayView::refresh() {
    const std::optional<QString> countdown = m_tool.countdownText();
    // No countdown text means the capsule is hidden and its text emptied.
    m_countdown->setVisible(countdown.has_value());
    m_countdownText->setText(countdown.value_or(QString()));
    m_count->setText(QString::number(m_tool.blockedCount()));
    // Only escTriple shows the hint; for the other methods the button stands alone.
    m_escHint->setVisible(m_tool.unlockMethod() == CleanModeTool::UnlockMethod::escTriple);
}
