/*
 * Shows the next meeting as two lines of text with a join button, or a single message when there
 * is no meeting or no calendar access. refresh() runs once from the constructor and then on each
 * changed signal of the meetings tool, setting texts, colours and visibility together. join() asks
 * the tool again instead of relying on what was last drawn.
 */
#include "tools/windows/NotchMeetingWidget.h"

#include "app/AppState.h"
#include "tools/sessions/MeetingsTool.h"
#include "tools/windows/NotchSymbolButton.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QColor white(double opacity) {
    return Theme::withOpacity(Qt::white, opacity);
}

} // namespace

NotchMeetingWidget::NotchMeetingWidget(AppState* app, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_headline(new TextLabel({}, 12, QFont::DemiBold, Qt::white, this))
    , m_detail(new TextLabel({}, 10.5, QFont::Normal, white(0.42), this))
    , m_join(new NotchSymbolButton(QStringLiteral("video.fill"), 10, Qt::white, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addStretch(1);
    column->addWidget(m_headline);
    column->addWidget(m_detail);
    column->addStretch(1);
    row->addLayout(column, 1);
    m_join->setFixedSize(24, 24);
    m_join->setBackdrop(NotchSymbolButton::Backdrop::circle, QColor(0x0A, 0x84, 0xFF));
    m_join->setToolTip(QStringLiteral("Join meeting"));
    row->addWidget(m_join, 0, Qt::AlignVCenter);
    connect(m_join, &QAbstractButton::clicked, this, &NotchMeetingWidget::join);
    // Without an app there is no signal to follow, and refresh() settles on "Calendar access
    // needed".
    if (m_app)
        connect(&m_app->meetings(), &QuinbleTool::changed, this, &NotchMeetingWidget::refresh);
    refresh();
}

QString NotchMeetingWidget::headline() const {
    return m_headline->text();
}

QString NotchMeetingWidget::detail() const {
    // isHidden() tells whether the label itself was hidden, so the text is still returned while a
    // parent is not on screen.
    return m_detail->isHidden() ? QString() : m_detail->text();
}

void NotchMeetingWidget::refresh() {
    const MeetingsTool* meetings = m_app ? &m_app->meetings() : nullptr;
    const bool authorized = meetings && meetings->authorized();
    // Null without access, but pointing at an empty optional when there is access and no meeting,
    // so both levels are checked before `**next`.
    const std::optional<MeetingEvent>* next = authorized ? &meetings->nextMeeting() : nullptr;
    if (next && *next) {
        const MeetingEvent& meeting = **next;
        m_headline->setText(meeting.title);
        m_headline->setColor(white(0.88));
        m_detail->setText(meeting.startsIn(meetings->now()) + QStringLiteral(" · ") + meeting.timeRange());
        m_detail->show();
    } else {
        m_headline->setText(authorized ? QStringLiteral("No meetings today")
                                       : QStringLiteral("Calendar access needed"));
        m_headline->setColor(white(0.45));
        m_detail->hide();
    }
    // Calendar text chooses the link: only a web link with a host gets a button.
    m_join->setVisible(next && *next && MeetingsTool::hasWebLink(**next));
}

// The tool opens the link and closes a meeting alert that may be showing.
void NotchMeetingWidget::join() {
    if (!m_app || !m_app->meetings().authorized() || !m_app->meetings().nextMeeting())
        return;
    // A copy, so the meeting stays intact even if the tool replaces its next one during the call.
    const MeetingEvent meeting = *m_app->meetings().nextMeeting();
    if (MeetingsTool::hasWebLink(meeting))
        m_app->meetings().join(meeting);
}
