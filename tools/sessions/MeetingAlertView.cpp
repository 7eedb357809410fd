/*
 * Builds the alert's widgets once, in the constructor, and paints the veil and glow behind them.
 * Title, time and service stay fixed for the life of the window; updateTexts rewrites just the
 * countdown and the waiting line, when the tool reports a change or the controller's queue does.
 * Clicks go out to the tool or its controller, which may close this window while the handler is
 * still running.
 */
#include "tools/sessions/MeetingAlertView.h"

#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingButton.h"
#include "tools/sessions/MeetingsTool.h"
#include "ui/ClampedTextLabel.h"
#include "ui/Fonts.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace {

const QColor kLightBlue(125, 168, 255);
const QColor kDetailText(174, 185, 200);
const QColor kDotColor(90, 99, 115);

// The round badge with the camera symbol.
class IconBadge : public QWidget {
public:
    // The accent is kept for painting; the symbol is a child widget, drawn over the disc.
    explicit IconBadge(const QColor& accent, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_accent(accent) {
        setFixedSize(96, 96);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SymbolImage(QStringLiteral("video.fill"), 40, kLightBlue), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A copy, so that the ring below keeps the accent's full strength.
        QColor fill = m_accent;
        fill.setAlphaF(0.14f);
        painter.setBrush(fill);
        painter.setPen(QPen(m_accent, 2));
        // The pen is 2 wide and centred on the outline: inset by 1, the 94-wide ellipse has its
        // outer edge exactly at the 96-wide widget's border.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor m_accent;
};

// The small separator between the parts of the detail line.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent = nullptr)
        : QWidget(parent) {
        setFixedSize(4, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kDotColor);
        painter.drawEllipse(rect());
    }
};

// The label is made without a parent; the layout it is added to hands it to the widget that layout
// manages.
TextLabel* centredLabel(const QString& text, double size, QFont::Weight weight, const QColor& color) {
    auto* label = new TextLabel(text, size, weight, color);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The meeting is copied, so the view doesn't depend on the caller's object; the tool is kept by
// reference and must outlive the view.
MeetingAlertView::MeetingAlertView(MeetingsTool& tool, const MeetingEvent& meeting, const QColor& accent,
                                   QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_meeting(meeting)
    , m_accent(accent) {
    // Lets the veil's alpha show the desktop through, where the window system supports it.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    // This stretch and the equal one below centre the column vertically.
    layout->addStretch();
    layout->addWidget(makeColumn(), 0, Qt::AlignHCenter);
    layout->addStretch();
    // Must come after makeColumn, which creates the two labels written here.
    updateTexts();
    // With this view as the receiver, the connection ends when the view is destroyed.
    connect(&m_tool, &QuinbleTool::changed, this, &MeetingAlertView::updateTexts);
}

void MeetingAlertView::updateTexts() {
    m_countdown->setText(m_meeting.startsIn(m_tool.now()));
    // The controller leaves out alerts whose meetings have ended, so the number can fall with time
    // alone, without a change to its queue.
    const int waiting = m_tool.alertController().waitingCount();
    m_waiting->setText(waiting == 1 ? QStringLiteral("1 more alert waiting")
                                    : QStringLiteral("%1 more alerts waiting").arg(waiting));
    // At zero the text reads "0 more alerts waiting", but the label is hidden.
    m_waiting->setVisible(waiting > 0);
}

// Also sets the label and button members, through makeDetails and makeButtons; the column has no
// parent until the constructor's layout takes it.
QWidget* MeetingAlertView::makeColumn() {
    auto* column = new QWidget;
    column->setFixedWidth(760);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // No automatic spacing: the gaps between the parts are just those added by hand below.
    layout->setSpacing(0);
    layout->addWidget(new IconBadge(m_accent), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    auto* caption = centredLabel(QStringLiteral("MEETING STARTING"), 14, QFont::Bold, kLightBlue);
    // font() gives a read-only reference, so the spacing is set on a copy that is then put back.
    QFont captionFont = caption->font();
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    caption->setFont(captionFont);
    layout->addWidget(caption);
    layout->addSpacing(10);
    // Three lines of the title at most, centred.
    auto* title = new ClampedTextLabel(m_meeting.title, 3, 52, QFont::Bold, Qt::white);
    title->setObjectName(QStringLiteral("alertTitle"));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(title);
    layout->addSpacing(14);
    layout->addWidget(makeDetails(), 0, Qt::AlignHCenter);
    layout->addSpacing(40);
    layout->addWidget(makeButtons(), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    m_waiting = centredLabel(QString(), 15, QFont::Medium, kDetailText);
    m_waiting->setObjectName(QStringLiteral("alertWaiting"));
    // Its line is kept when hidden, so the buttons stay where they are.
    QSizePolicy keep = m_waiting->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_waiting->setSizePolicy(keep);
    layout->addWidget(m_waiting);
    return column;
}

// Time and service are written once: when a shown meeting changes, the controller opens a new
// window instead of updating this one.
QWidget* MeetingAlertView::makeDetails() {
    auto* details = new QWidget;
    auto* row = new QHBoxLayout(details);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new TextLabel(m_meeting.timeRange(), 19, QFont::Normal, kDetailText));
    row->addWidget(new Dot, 0, Qt::AlignVCenter);
    row->addWidget(new TextLabel(m_meeting.service(), 19, QFont::Normal, kDetailText));
    row->addWidget(new Dot, 0, Qt::AlignVCenter);
    // Empty until the constructor calls updateTexts.
    m_countdown = new TextLabel(QString(), 19, QFont::DemiBold, kLightBlue);
    m_countdown->setObjectName(QStringLiteral("alertCountdown"));
    row->addWidget(m_countdown);
    return details;
}

QWidget* MeetingAlertView::makeButtons() {
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_join = new MeetingButton(QStringLiteral("video.fill"), QStringLiteral("Join now"),
                               {m_accent, 12, Qt::white, 20, 17, QFont::Bold, 10, QMargins(30, 15, 30, 15)});
    // Without a web link only joining is switched off; Snooze and Dismiss still answer the alert.
    m_join->setUsable(MeetingsTool::hasWebLink(m_meeting));
    m_snooze = new MeetingButton(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Snooze 1 min"),
                                 {QColor(255, 255, 255, qRound(0.08 * 255)), 12, QColor(214, 222, 234), 19,
                                  16, QFont::DemiBold, 9, QMargins(24, 15, 24, 15)});
    // With no symbol, the symbol size and the spacing have nothing to act on and are 0.
    m_dismiss = new MeetingButton(std::nullopt, QStringLiteral("Dismiss"),
                                  {QColor(255, 255, 255, qRound(0.04 * 255)), 12, QColor(154, 164, 178), 0,
                                   16, QFont::DemiBold, 0, QMargins(24, 15, 24, 15)});
    // The tool closes this window from these handlers, so each copies what it needs first.
    connect(m_join, &QAbstractButton::clicked, this, [this] {
        const MeetingEvent meeting = m_meeting;
        m_tool.join(meeting);
    });
    connect(m_snooze, &QAbstractButton::clicked, this, [this] {
        const MeetingEvent meeting = m_meeting;
        m_tool.snooze(meeting, 1);
    });
    // Needs no meeting, as closeAlert answers whichever alert is shown. The controller deletes the
    // window with deleteLater, so this button outlives its own click.
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { m_tool.alertController().closeAlert(); });
    // No button holds the keyboard: a Space or Return meant for another window answers nothing.
    for (MeetingButton* button : {m_join, m_snooze, m_dismiss})
        button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_join);
    row->addWidget(m_snooze);
    row->addWidget(m_dismiss);
    return buttons;
}

void MeetingAlertView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode writes the veil's colour and alpha (0.96 * 255, rounded to 245) straight into
    // the window instead of blending them with what is there; the glow then needs SourceOver to
    // blend onto the veil.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor(10, 10, 12, qRound(0.96 * 255)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // On a 1440 × 900 window the centre is (720, 288), above the middle.
    const QPointF centre(width() * 0.5, height() * 0.32);
    QRadialGradient glow(centre, 700);
    QColor inner = m_accent;
    inner.setAlphaF(0.28f);
    // The same colour at zero alpha, so the glow fades in opacity and not in hue.
    QColor outer = m_accent;
    outer.setAlpha(0);
    glow.setColorAt(0, inner);
    // Full strength holds for the first 30 of the 700 pixels; beyond the radius the last,
    // transparent colour goes on and adds nothing.
    glow.setColorAt(30.0 / 700.0, inner);
    glow.setColorAt(1, outer);
    painter.fillRect(rect(), glow);
}
