/*
 * Shows the state of MeetingsTool as a page and passes the user's clicks back to it. At each
 * changed signal, follow() takes a snapshot of what the page would show and compares it with the
 * one last built: a difference replaces the whole content below the header, otherwise only the
 * countdown text is renewed. Buttons, switches and the stepper call the tool directly; a changed
 * setting comes back by the same signal, so the page is built from the tool's values and not from
 * its own widgets. The card and section builders return widgets without a parent, which get one
 * when they are put in a layout that belongs to a widget.
 */
#include "tools/sessions/MeetingsDetailView.h"

#include "app/AppState.h"
#include "tools/sessions/MeetingButton.h"
#include "tools/sessions/MeetingsTool.h"
#include "ui/Card.h"
#include "ui/ClampedTextLabel.h"
#include "ui/FSwitch.h"
#include "ui/Footnote.h"
#include "ui/Hairline.h"
#include "ui/PanelHeader.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/Stepper.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

const QColor kAccent(10, 132, 255);
const QColor kGreen(50, 215, 75);
const QColor kServiceBlue(156, 200, 255);
const QColor kTimeLine(184, 201, 220);
const QColor kLaterTime(199, 199, 206);
// Shared by shown(), laterToday() and missedWhileAway(). The snapshot has to cover every later
// meeting listed, or a change in an uncovered row would not rebuild the page.
constexpr int kLaterRows = 5;

// A rounded surface that lays its content out in a column.
QWidget* surface(const QColor& fill, const QColor& stroke, double radius, QMargins padding, int spacing,
                 QVBoxLayout** column) {
    // The caller fills the card through `column`, which must point to a valid pointer. The layout
    // belongs to the widget and goes with it.
    auto* widget = new RoundedSurface(fill, stroke, radius);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(padding);
    layout->setSpacing(spacing);
    *column = layout;
    return widget;
}

TextLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color) {
    return new TextLabel(text, size, weight, color);
}

// The small filled circle at the end of a meeting row, in the colour of the meeting's calendar.
class ColorDot : public QWidget {
public:
    explicit ColorDot(const QColor& color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(color) {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the circle would get an outline as well as its fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

// What a note says of the calendar files left out for one reason: the first by name, and how many more.
QString leftOutText(CalendarLeftOut::Reason reason, const QStringList& paths) {
    using Reason = CalendarLeftOut::Reason;
    // `paths` must not be empty. buildContent() makes sure of it: a reason gets an entry only when
    // a path is appended to it.
    const QString first = QFileInfo(paths.first()).fileName();
    const bool one = paths.size() == 1;
    // Three paths give “a.ics” and 2 more calendars, two give “a.ics” and 1 more calendar. Both
    // values go into one arg() call, which replaces in a single pass, so a file name that itself
    // contains %2 is left as it is.
    const QString named =
        one ? QStringLiteral("“%1”").arg(first)
            : QStringLiteral("“%1” and %2")
                  .arg(first, paths.size() == 2 ? QStringLiteral("1 more calendar")
                                                : QStringLiteral("%1 more calendars").arg(paths.size() - 1));
    switch (reason) {
    // This text names the first file only and has no count, so it does without `named`.
    case Reason::tooManyFiles:
        return QStringLiteral("There are more calendar files than Quinble reads: “%1” and the files after it "
                              "aren’t read.")
            .arg(first);
    case Reason::tooDeep:
        return named + (one ? QStringLiteral(" isn’t read: it’s more than two folders below Calendars.")
                            : QStringLiteral(" aren’t read: they’re more than two folders below Calendars."));
    case Reason::tooLarge:
        return named + (one ? QStringLiteral(" isn’t read: it’s larger than 16 MiB.")
                            : QStringLiteral(" aren’t read: they’re larger than 16 MiB."));
    case Reason::unreadable:
        return named +
               (one ? QStringLiteral(" can’t be read: check its permissions. Quinble tries again at "
                                     "each refresh.")
                    : QStringLiteral(" can’t be read: check their permissions. Quinble tries again at "
                                     "each refresh."));
    case Reason::nestedTooDeep:
        return named + (one ? QStringLiteral(" isn’t read: its parts nest deeper than any calendar’s.")
                            : QStringLiteral(" aren’t read: their parts nest deeper than any calendar’s."));
    case Reason::tooManyParts:
        return named +
               (one ? QStringLiteral(" was cut short: it holds more events or dates than are read from "
                                     "one file, so some of its meetings may be missing.")
                    : QStringLiteral(" were cut short: they hold more events or dates than are read "
                                     "from one file, so some of their meetings may be missing."));
    // Its text stands after the switch, so that the function ends in a return whatever the reason.
    case Reason::repeatsTooOften:
        break;
    }
    return named +
           (one ? QStringLiteral(" was cut short: some of its events repeat more often than every 15 "
                                 "minutes or for longer than any meeting, so their repeats are left out.")
                : QStringLiteral(" were cut short: some of their events repeat more often than every 15 "
                                 "minutes or for longer than any meeting, so their repeats are left out."));
}

// The lead time's stepper: one step down or up, within the tool's range.
QWidget* stepper(double value, std::function<void(double)> assign) {
    // Steps by one minute from the value the stepper was built with. That value does not go stale:
    // a step that changes the lead time makes the tool emit changed, and the rebuild brings a new
    // stepper with the new value.
    const auto next = [value](int direction) {
        return std::clamp(value + direction, MeetingsTool::kMinLead, MeetingsTool::kMaxLead);
    };
    // A direction is usable only if a step that way changes the value. At either end of the range
    // the clamp gives the same value back, so that flag is false.
    QWidget* box = makeStepper([assign, next](int direction) { assign(next(direction)); }, next(-1) != value,
                               next(1) != value);
    box->setObjectName(QStringLiteral("leadStepper"));
    return box;
}

// The switch starts at the tool's value and reports each change through `assign`; the connection
// ends when `context` is destroyed. A changed setting emits changed at once, so the page is
// already rebuilt when `assign` returns: do nothing with the switch after that call.
FSwitch* boundSwitch(bool on, QObject* context, std::function<void(bool)> assign) {
    auto* toggle = new FSwitch(on, kGreen);
    QObject::connect(toggle, &FSwitch::switched, context, [assign](bool value) { assign(value); });
    return toggle;
}

} // namespace

// The header and the closing stretch last as long as the view; rebuild() replaces only the
// content. Both `tool` and `app` are kept as references and must outlive the view.
MeetingsDetailView::MeetingsDetailView(MeetingsTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_header(new PanelHeader(QStringLiteral("Meetings"), std::nullopt))
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    m_layout->addWidget(m_header);
    m_layout->addStretch(1);
    // The root view builds the page each time it is shown.
    m_tool.refresh();
    // refresh() reads the calendars on a worker thread, so the page is first built from what the
    // tool already holds and the results arrive later through changed. This call also picks up an
    // access change that refresh() announced before the connection below was made. As m_shown is
    // still empty, it always builds.
    follow();
    connect(&m_tool, &QuinbleTool::changed, this, &MeetingsDetailView::follow);
}

MeetingsDetailView::Shown MeetingsDetailView::shown() const {
    // The calendar is asked for its access only when the tool isn't authorized, since only the
    // permission card tells a refusal from access not yet granted.
    const CalendarAccess access = m_tool.authorized() ? CalendarAccess::fullAccess : m_tool.calendarAccess();
    // The values follow the order of the fields in Shown. Up to six meetings are taken, the next
    // one and five later ones; the empty braces are `times`, filled below. A section that shows
    // anything else must add it here, or the page won't follow it.
    Shown shown{m_tool.alertEnabled(),
                m_tool.leadMinutes(),
                m_tool.autoOpenLink(),
                m_tool.playSound(),
                m_tool.authorized(),
                access == CalendarAccess::restricted || access == CalendarAccess::denied,
                m_tool.upcoming().mid(0, 1 + kLaterRows),
                {},
                m_tool.leftOutCalendars(),
                m_tool.missed()};
    // Equal meetings can still read differently, as after a change of time zone. With the texts in
    // the snapshot, that alone causes a rebuild.
    for (const MeetingEvent& meeting : shown.meetings)
        shown.times.append(meeting.timeRange());
    return shown;
}

// Runs at every changed signal, which the tool also emits after a read that found nothing new,
// because the countdown has moved on by then.
void MeetingsDetailView::follow() {
    Shown now = shown();
    if (m_shown != now) {
        // Stored before the rebuild, so that a nested call would find the page up to date and not
        // build it again.
        m_shown = std::move(now);
        rebuild();
    } else if (m_countdown && m_tool.nextMeeting()) {
        m_countdown->setText(m_tool.nextMeeting()->startsIn(m_tool.now()));
    }
}

void MeetingsDetailView::rebuild() {
    // The alert setting can stay on while access is missing, and no alert comes then, so the pill
    // says “On” only when both hold.
    const bool on = m_tool.alertEnabled() && m_tool.authorized();
    m_header->setPill(
        PanelHeader::Pill{on ? QStringLiteral("On") : QStringLiteral("Off"), on ? kGreen : Theme::textFaint});
    QWidget* content = buildContent();
    replacePageContent(m_layout, m_content, content);
}

// Puts the sections together from top to bottom. The first card depends on access and on the next
// meeting; the other sections appear only when they have something to show, except the alert
// settings and the footnote, which are always there.
QWidget* MeetingsDetailView::buildContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    if (!m_tool.authorized())
        column->addWidget(permissionCard());
    else if (m_tool.nextMeeting())
        column->addWidget(nextMeetingCard(*m_tool.nextMeeting()));
    else
        column->addWidget(emptyCard());
    // Not tied to access: meetings already missed stay listed if access is lost later.
    if (!m_tool.missed().isEmpty())
        column->addWidget(missedWhileAway());
    // Without access refresh() returns early and the tool keeps its last list, so these notes
    // would describe an old read.
    if (m_tool.authorized()) {
        // Groups the files by reason, so that each reason gets one note however many files it
        // covers. The map also keeps the notes in the order of the enum, whatever order the files
        // come in.
        std::map<CalendarLeftOut::Reason, QStringList> leftOut;
        for (const CalendarLeftOut& file : m_tool.leftOutCalendars())
            leftOut[file.reason].append(file.path);
        for (const auto& [reason, paths] : leftOut)
            column->addWidget(leftOutNote(reason, paths));
    }
    // The first upcoming meeting has its own card, so a single one would leave this section empty.
    if (m_tool.upcoming().size() >= 2)
        column->addWidget(laterToday());
    column->addWidget(alertSection());
    // No meeting is needed for this: previewAlert() makes up a sample one when there is no next
    // meeting.
    if (m_tool.authorized())
        column->addWidget(previewButton());
    column->addWidget(makeFootnote(
        QStringLiteral("lock.shield"),
        QStringLiteral("Quinble reads calendar files locally — events never leave your computer.")));
    return content;
}

QWidget* MeetingsDetailView::permissionCard() {
    const CalendarAccess access = m_tool.calendarAccess();
    // The same test as accessRefused in shown(). Keep the two alike: the card's wording changes
    // only when a changed snapshot rebuilds it.
    const bool refused = access == CalendarAccess::restricted || access == CalendarAccess::denied;
    QVBoxLayout* column = nullptr;
    QWidget* card = surface(Theme::fill4, Qt::transparent, 12, QMargins(20, 20, 20, 20), 10, &column);
    column->addWidget(new SymbolImage(QStringLiteral("calendar.badge.exclamationmark"), 26, kAccent), 0,
                      Qt::AlignHCenter);
    auto* title = label(QStringLiteral("Calendar access needed"), 14, QFont::DemiBold, Theme::textPrimary);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* text = label(
        refused
            ? QStringLiteral("The Calendars folder can’t be read. Make it readable to you, then try again.")
            : QStringLiteral("Quinble reads your calendar locally to alert you before meetings."),
        12, QFont::Normal, Theme::textMuted);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(4);
    auto* button = new MeetingButton(
        std::nullopt, refused ? QStringLiteral("Open Folder") : QStringLiteral("Grant access"),
        {kAccent, 10, Qt::white, 0, 13, QFont::Bold, 0, QMargins(18, 10, 18, 10)});
    // One handler serves both wordings. requestAccess() looks at the access anew: if it is refused
    // it opens the access settings, if it is undecided it asks for access.
    connect(button, &QAbstractButton::clicked, this, [this] { m_tool.requestAccess(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    return card;
}

QWidget* MeetingsDetailView::nextMeetingCard(const MeetingEvent& meeting) {
    QVBoxLayout* column = nullptr;
    QWidget* card = surface(Theme::withOpacity(kAccent, 0.12), Theme::withOpacity(kAccent, 0.25), 14,
                            QMargins(15, 15, 15, 15), 10, &column);

    auto* top = new QHBoxLayout;
    auto* capsule = new RoundedSurface(kAccent, Qt::transparent, -1);
    auto* capsuleRow = new QHBoxLayout(capsule);
    capsuleRow->setContentsMargins(9, 4, 9, 4);
    capsuleRow->setSpacing(5);
    capsuleRow->addWidget(new SymbolImage(QStringLiteral("clock"), 12, Qt::white));
    // Kept in a member so that follow() can renew the text in place. It points to the new label as
    // soon as the card is built, so the deletion of the old one does not clear it.
    m_countdown = label(meeting.startsIn(m_tool.now()), 11, QFont::Bold, Qt::white);
    capsuleRow->addWidget(m_countdown);
    top->addWidget(capsule);
    top->addStretch();
    top->addWidget(label(meeting.service(), 11, QFont::Medium, kServiceBlue));
    column->addLayout(top);

    // A title takes two lines at most; the whole of it is in the tooltip.
    auto* title = new ClampedTextLabel(meeting.title, 2, 17, QFont::Bold, Theme::textPrimary);
    title->setObjectName(QStringLiteral("meetingTitle"));
    title->setToolTip(meeting.title);
    column->addWidget(title);
    // With five attendees the line ends in “ · with 5 people”; with none it holds the time alone.
    QString when = meeting.timeRange();
    if (meeting.attendees >= 1)
        when += QStringLiteral(" · with %1 people").arg(meeting.attendees);
    column->addWidget(label(when, 12, QFont::Normal, kTimeLine));

    auto* join = new MeetingButton(QStringLiteral("video.fill"), QStringLiteral("Join now"),
                                   {kAccent, 10, Qt::white, 16, 13.5, QFont::Bold, 8, QMargins(0, 0, 0, 0)});
    join->setObjectName(QStringLiteral("joinButton"));
    join->setFixedHeight(40);
    // Usable only if the meeting has a web link with a host. The button stays on the card either
    // way.
    join->setUsable(MeetingsTool::hasWebLink(meeting));
    // The lambda holds its own copy of the meeting. `meeting` refers to the tool's next meeting,
    // which a later read replaces, while the click may come at any time.
    connect(join, &QAbstractButton::clicked, this, [this, meeting] { m_tool.join(meeting); });
    column->addWidget(join);
    return card;
}

// Also what stands here while the first read is still going on, as the tool has no next meeting
// until some results arrive.
QWidget* MeetingsDetailView::emptyCard() {
    QVBoxLayout* column = nullptr;
    QWidget* card = surface(Theme::fill4, Qt::transparent, 12, QMargins(0, 26, 0, 26), 6, &column);
    column->addWidget(new SymbolImage(QStringLiteral("calendar"), 22, Theme::textFaint), 0, Qt::AlignHCenter);
    auto* text = label(QStringLiteral("No more meetings today"), 13, QFont::Medium, Theme::textSecondary);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    return card;
}

// A calendar left out may hide meetings: the page names it and says why, the log has the details.
QWidget* MeetingsDetailView::leftOutNote(CalendarLeftOut::Reason reason, const QStringList& paths) {
    QWidget* note = makeFootnote(QStringLiteral("exclamationmark.triangle.fill"), leftOutText(reason, paths),
                                 Qt::AlignTop);
    note->setObjectName(QStringLiteral("leftOutCalendars"));
    // The note names only the first file; the tooltip lists the full path of each, one to a line.
    note->setToolTip(paths.join(u'\n'));
    return note;
}

QWidget* MeetingsDetailView::laterToday() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(QStringLiteral("LATER TODAY")));
    auto* card = new Card;
    const QList<MeetingEvent>& upcoming = m_tool.upcoming();
    // Starts at 1 because index 0 is the meeting on the card above. Of nine upcoming meetings,
    // indexes 1 to 5 get a row and the last three are not listed.
    for (qsizetype i = 1; i < upcoming.size() && i <= kLaterRows; ++i) {
        if (i > 1)
            card->addWidget(new Hairline);
        card->addWidget(meetingRow(upcoming[i]));
    }
    column->addWidget(card);
    return section;
}

// Meetings whose alerts waited behind another until they had ended: the user was away.
QWidget* MeetingsDetailView::missedWhileAway() {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("missedWhileAway"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(QStringLiteral("MISSED WHILE AWAY")));
    auto* card = new Card;
    // The tool keeps this list sorted by start and drops meetings that ended before today began.
    const QList<MeetingEvent>& missed = m_tool.missed();
    // The latest first, as many rows as the later meetings get.
    for (qsizetype i = 0; i < missed.size() && i < kLaterRows; ++i) {
        if (i > 0)
            card->addWidget(new Hairline);
        // Counts back from the end of the list. With seven missed meetings the rows show indexes
        // 6, 5, 4, 3 and 2, and the line below the card says “and 2 more”.
        card->addWidget(meetingRow(missed[missed.size() - 1 - i]));
    }
    column->addWidget(card);
    if (missed.size() > kLaterRows)
        column->addWidget(label(QStringLiteral("and %1 more").arg(missed.size() - kLaterRows), 11,
                                QFont::Normal, Theme::textMuted));
    return section;
}

// One row for both lists: start time, title over service, and the calendar's colour.
QWidget* MeetingsDetailView::meetingRow(const MeetingEvent& meeting) {
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(11);
    // The column's width is measured on one fixed text and not on this row's time, so the titles
    // start at the same place in every row.
    auto* time =
        label(formatClockTime(meeting.start, QStringLiteral("h:mm a")), 12.5, QFont::DemiBold, kLaterTime);
    // 52 wide, or wider where the UI font needs it for the longest time of day.
    time->setFixedWidth(std::max(52, time->fontMetrics().horizontalAdvance(QStringLiteral("12:00 PM")) + 1));
    row->addWidget(time);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(label(meeting.title, 13, QFont::Medium, Theme::textPrimary));
    texts->addWidget(label(meeting.service(), 11, QFont::Normal, Theme::textMuted));
    // The texts take all the spare width, which keeps the dot at the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(new ColorDot(meeting.calendarColor));
    return rowWidget;
}

QWidget* MeetingsDetailView::alertSection() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(QStringLiteral("ALERT")));
    auto* card = new Card;
    // The handlers below capture this pointer by value and need nothing else of the view.
    MeetingsTool* tool = &m_tool;
    auto settingRow = [](const QString& title, QWidget* trailing) {
        return new SettingRow(title, std::nullopt, Theme::textMuted, std::nullopt, false, trailing);
    };
    card->addWidget(
        settingRow(QStringLiteral("Full-screen alert"),
                   boundSwitch(tool->alertEnabled(), this, [tool](bool on) { tool->setAlertEnabled(on); })));
    card->addWidget(new Hairline);
    auto* lead = new QWidget;
    auto* leadRow = new QHBoxLayout(lead);
    leadRow->setContentsMargins(0, 0, 0, 0);
    leadRow->setSpacing(8);
    const double minutes = tool->leadMinutes();
    // Cuts off the fraction instead of rounding: a stored 2.5 shows as “2 min”, and one step up
    // makes it 3.5, shown as “3 min”.
    leadRow->addWidget(label(QStringLiteral("%1 min").arg(static_cast<qint64>(std::trunc(minutes))), 12.5,
                             QFont::Medium, Theme::textSecondary));
    leadRow->addWidget(stepper(minutes, [tool](double value) { tool->setLeadMinutes(value); }));
    card->addWidget(settingRow(QStringLiteral("Alert lead time"), lead));
    card->addWidget(new Hairline);
    card->addWidget(
        settingRow(QStringLiteral("Auto-open meeting link"),
                   boundSwitch(tool->autoOpenLink(), this, [tool](bool on) { tool->setAutoOpenLink(on); })));
    card->addWidget(new Hairline);
    card->addWidget(
        settingRow(QStringLiteral("Play alert sound"),
                   boundSwitch(tool->playSound(), this, [tool](bool on) { tool->setPlaySound(on); })));
    column->addWidget(card);
    return section;
}

QWidget* MeetingsDetailView::previewButton() {
    auto* button = new MeetingButton(
        QStringLiteral("play.rectangle"), QStringLiteral("Preview alert"),
        {Theme::fill4, 10, Theme::textSecondary, 13, 12.5, QFont::DemiBold, 7, QMargins(0, 0, 0, 0)});
    button->setObjectName(QStringLiteral("previewButton"));
    button->setFixedHeight(38);
    // The preview runs as a real alert: it plays the sound if that is on, and with auto-open on it
    // also opens the link when its host is a known meeting service.
    connect(button, &QAbstractButton::clicked, this, [this] { m_tool.previewAlert(); });
    return button;
}
