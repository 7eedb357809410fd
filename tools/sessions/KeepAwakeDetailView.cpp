/*
 * Builds the keep awake page once, top to bottom, and from then on only updates the widgets it
 * made. Control handlers write to the tool; the tool's changed signal runs refresh(), which copies
 * the tool's state back into the header, switches, chips and row subtitles, and refreshNote() does
 * the same for closed-lid mode. The make functions store the widgets in members that refresh()
 * dereferences without a check, so they must all have run before the first refresh. Small local
 * widget classes and lookup functions supply the painting and the texts for each closed-lid state.
 */
#include "tools/sessions/KeepAwakeDetailView.h"

#include "app/AppState.h"
#include "platform/battery-helper/BatteryHelper.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "ui/Card.h"
#include "ui/Chip.h"
#include "ui/FSwitch.h"
#include "ui/Hairline.h"
#include "ui/IconTile.h"
#include "ui/PanelHeader.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

namespace {

using ClamshellState = KeepAwakeTool::ClamshellState;

// The rounded surface behind the hero row: a light orange wash with an orange edge while active.
class HeroSurface : public QWidget {
public:
    using QWidget::QWidget;

    void setActive(bool active) {
        // refresh() calls this on each change of the tool, which includes a signal every second
        // while the ticker runs, so an unchanged state must not cost a repaint.
        if (active == m_active)
            return;
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one pixel pen is drawn centred on its path. Insetting by half a pixel keeps the whole
        // edge inside the widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke
        // covers 0 to 100.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(m_active ? QPen(Theme::withOpacity(Theme::orange, 0.2), 1) : QPen(Qt::NoPen));
        painter.setBrush(m_active ? Theme::withOpacity(Theme::orange, 0.07) : Theme::fill4);
        painter.drawRoundedRect(shape, 12, 12);
    }

private:
    bool m_active = false;
};

// The closed-lid note: a borderless button whose whole rounded rectangle, filled with the state's
// colour, is the hit area.
class NoteButton : public QAbstractButton {
public:
    explicit NoteButton(QWidget* parent = nullptr)
        : QAbstractButton(parent) {
        // Labels inherit the background role; with a button's they would draw in button text colour.
        setBackgroundRole(QPalette::Window);
    }

    // refreshNote() sets this before the note matters to the user; until then the colour is a
    // default QColor, which is invalid.
    void setFill(const QColor& fill) {
        m_fill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    // The wrapped text needs more lines as the note gets narrower, so the height is asked of the
    // layout for the given width. The value -1 tells Qt that the height does not depend on the
    // width.
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : -1;
    }

private:
    QColor m_fill;
};

// Makes a row's texts one button: a left click on any of them runs the action.
class TextClicks : public QObject {
public:
    // The row is the parent, so the filter lives exactly as long as the row and needs no owner
    // elsewhere. Labels are looked up once, here: the row must already have its texts, and a label
    // added later would not react to clicks.
    TextClicks(QWidget* row, std::function<void()> action)
        : QObject(row)
        , m_action(std::move(action)) {
        for (TextLabel* label : row->findChildren<TextLabel*>())
            label->installEventFilter(this);
    }

protected:
    // The type is checked before the cast, since only a mouse event may be read as one. Returning
    // true consumes the release, while other events and other buttons go on to the label as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease ||
            static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        m_action();
        return true;
    }

private:
    std::function<void()> m_action;
};

// Gives the one colour that the row's subtitle, the note's symbol and the note's fill share. There
// is no default case, and reaching Q_UNREACHABLE is undefined behaviour, so a new state needs a
// case here, in noteSymbol(), in noteText() and in the tool's clamshellSubtitle().
QColor stateColor(ClamshellState state) {
    switch (state) {
    case ClamshellState::off:
        return Theme::textFaint;
    case ClamshellState::applying:
        return Theme::orange;
    case ClamshellState::active:
        return Theme::green;
    case ClamshellState::needsHelper:
    case ClamshellState::failed:
        return Theme::red;
    }
    Q_UNREACHABLE();
}

// The two states that need the user's attention share the warning triangle, just as they share red
// in stateColor().
QString noteSymbol(ClamshellState state) {
    switch (state) {
    case ClamshellState::off:
        return QStringLiteral("info.circle");
    case ClamshellState::needsHelper:
    case ClamshellState::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case ClamshellState::applying:
        return QStringLiteral("powerplug.fill");
    case ClamshellState::active:
        return QStringLiteral("checkmark.seal.fill");
    }
    Q_UNREACHABLE();
}

// The power source changes the text only in the active state, and the helper's status only in
// needsHelper, where it tells a helper waiting for approval from one that can't be reached at all.
QString noteText(ClamshellState state, bool onACPower, BatteryHelper::Status helperStatus) {
    switch (state) {
    // The note is shown only with the mode on, so this text covers the short time before the state
    // follows: setClamshellMode() signals the new mode first and applies it afterwards.
    case ClamshellState::off:
        return QStringLiteral("Closed-display mode is off.");
    case ClamshellState::needsHelper:
        return helperStatus == BatteryHelper::Status::requiresApproval
                   ? QStringLiteral("Approve QuinbleBatteryHelper when the system asks for your password to "
                                    "enable closed-display mode.")
                   : QStringLiteral("Closed-display mode needs the battery helper that the Quinble package "
                                    "installs; the system bus can’t start it here.");
    case ClamshellState::applying:
        return QStringLiteral("Applying closed-display mode through the background helper.");
    case ClamshellState::active:
        return onACPower
                   ? QStringLiteral(
                         "Closed-display mode is active on AC power. The computer may run warm with "
                         "the lid closed.")
                   : QStringLiteral("Closed-display mode is active on battery. The computer may run warm and "
                                    "drain power with the lid closed.");
    case ClamshellState::failed:
        return QStringLiteral("Quinble could not apply the system sleep setting. Reinstall or approve the "
                              "helper from Settings.");
    }
    Q_UNREACHABLE();
}

// The switch starts off whatever the tool says; refresh() gives it the real value at the end of
// the constructor.
FSwitch* orangeSwitch() {
    return new FSwitch(false, Theme::orange);
}

// Hairlines go between rows, not around them: three rows get two lines, and a single row gets
// none.
QWidget* cardOf(std::initializer_list<QWidget*> rows) {
    auto* card = new Card;
    bool first = true;
    for (QWidget* row : rows) {
        if (!first)
            card->addWidget(new Hairline);
        card->addWidget(row);
        first = false;
    }
    return card;
}

} // namespace

KeepAwakeDetailView::KeepAwakeDetailView(KeepAwakeTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    m_header = new PanelHeader(QStringLiteral("Keep Awake"), std::nullopt);
    connect(m_header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });

    QVBoxLayout* content = makeToolPageLayout(this, m_header);
    content->addWidget(makeHero());
    content->addWidget(new SectionLabel(QStringLiteral("SESSION DURATION")));
    content->addWidget(makeDurations());
    content->addWidget(new SectionLabel(QStringLiteral("KEEP AWAKE WHILE")));
    content->addWidget(makeTriggers());
    content->addWidget(new SectionLabel(QStringLiteral("OPTIONS")));
    content->addWidget(makeOptions());
    content->addWidget(makeNote());

    // The first refresh is called by hand because changed reports only later changes. It fills in
    // the subtitles, the status and the switch positions that the make functions left empty or
    // off.
    connect(&m_tool, &QuinbleTool::changed, this, &KeepAwakeDetailView::refresh);
    refresh();
}

QWidget* KeepAwakeDetailView::makeHero() {
    auto* hero = new HeroSurface;
    // The member is a plain QWidget because HeroSurface is local to this file. refresh() casts it
    // back without a check, so it must stay a HeroSurface.
    m_hero = hero;
    m_status = new TextLabel(QString(), 12, QFont::Normal, Theme::textMuted);
    m_status->setObjectName(QStringLiteral("status"));
    m_activeSwitch = orangeSwitch();
    m_activeSwitch->setObjectName(QStringLiteral("activeSwitch"));
    // The tool may stay as it was. Switching off while only a trigger holds the computer awake
    // changes no field of the tool, so no changed signal comes and the switch would stay off
    // beside an active state. The direct refresh() puts it back.
    connect(m_activeSwitch, &FSwitch::switched, this, [this](bool on) {
        m_tool.setActive(on);
        refresh(); // a refused change springs back
    });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new TextLabel(QStringLiteral("Keep Awake"), 14, QFont::DemiBold, Theme::textPrimary));
    texts->addWidget(m_status);

    auto* row = new QHBoxLayout(hero);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new IconTile(QStringLiteral("sun.max.fill"), Theme::orange, 36, 20, false));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(m_activeSwitch, 0, Qt::AlignVCenter);
    return hero;
}

// Lays the chips out three to a row: the six durations give rows starting at 0 and 3, and mid()
// would shorten a last row that is not full. Chips join m_chips in listing order, which refresh()
// relies on to match them with durations by index.
QWidget* KeepAwakeDetailView::makeDurations() {
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QList<KeepAwakeDuration> all = allKeepAwakeDurations();
    for (int first = 0; first < all.size(); first += 3) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (const KeepAwakeDuration duration : all.mid(first, 3)) {
            auto* chip = new Chip(durationLabel(duration), false, Theme::orange);
            chip->setObjectName(QStringLiteral("chip.") + rawValue(duration));
            // With the tool inactive a click only stores the choice. While it is active, start()
            // begins a new session of the full length from now, even if only a trigger was holding
            // it, which turns that into a manual session. The duration is set first because
            // start() reads it to work out the end.
            connect(chip, &QAbstractButton::clicked, this, [this, duration] {
                m_tool.setSelectedDuration(duration);
                if (m_tool.isActive())
                    m_tool.start();
            });
            m_chips.append(chip);
            row->addWidget(chip);
        }
        column->addLayout(row);
    }
    return rows;
}

QWidget* KeepAwakeDetailView::makeTriggers() {
    m_appSwitch = orangeSwitch();
    m_appSwitch->setObjectName(QStringLiteral("appSwitch"));
    // The effect dims the switch while it is disabled: refresh() sets 0.4 with no app chosen and
    // 1.0 otherwise. The switch takes ownership of the effect, so the member is only a borrowed
    // pointer.
    m_appSwitchOpacity = new QGraphicsOpacityEffect(m_appSwitch);
    m_appSwitch->setGraphicsEffect(m_appSwitchOpacity);
    connect(m_appSwitch, &FSwitch::switched, this, [this](bool on) { m_tool.setTriggerWhileAppRunning(on); });
    // The subtitle is passed as empty text here because refresh() fills it with the app's name or
    // the prompt to choose one.
    m_appRow = new SettingRow(QStringLiteral("An app is running"), QString(), Theme::textMuted,
                              QStringLiteral("macwindow"), false, m_appSwitch);
    m_appRow->setObjectName(QStringLiteral("appRow"));
    // Comes after the row is built, since the labels are looked up at once. A click on the texts
    // opens the picker, which is the way to choose an app while the switch is still disabled. The
    // row owns the object, so the pointer is not kept.
    new TextClicks(m_appRow, [this] { m_tool.chooseTriggerApp(); });

    m_powerSwitch = orangeSwitch();
    m_powerSwitch->setObjectName(QStringLiteral("powerSwitch"));
    connect(m_powerSwitch, &FSwitch::switched, this, [this](bool on) { m_tool.setTriggerWhileOnPower(on); });
    m_powerRow = new SettingRow(QStringLiteral("Connected to power"), QStringLiteral("On charger only"),
                                Theme::textMuted, QStringLiteral("powerplug.fill"), false, m_powerSwitch);
    return cardOf({m_appRow, m_powerRow});
}

QWidget* KeepAwakeDetailView::makeOptions() {
    m_displaySwitch = orangeSwitch();
    m_displaySwitch->setObjectName(QStringLiteral("displaySwitch"));
    connect(m_displaySwitch, &FSwitch::switched, this, [this](bool on) { m_tool.setKeepDisplayAwake(on); });
    m_launchSwitch = orangeSwitch();
    m_launchSwitch->setObjectName(QStringLiteral("launchSwitch"));
    connect(m_launchSwitch, &FSwitch::switched, this, [this](bool on) { m_tool.setActivateOnLaunch(on); });
    m_clamshellSwitch = orangeSwitch();
    m_clamshellSwitch->setObjectName(QStringLiteral("clamshellSwitch"));
    connect(m_clamshellSwitch, &FSwitch::switched, this, [this](bool on) { m_tool.setClamshellMode(on); });
    // This row is kept in a member, unlike the two above it in the card, because its subtitle
    // follows the closed-lid state.
    m_clamshellRow = new SettingRow(QStringLiteral("Closed-display (clamshell) mode"), QString(),
                                    Theme::textFaint, std::nullopt, false, m_clamshellSwitch);
    return cardOf({new SettingRow(QStringLiteral("Keep display awake"), std::nullopt, Theme::textMuted,
                                  std::nullopt, false, m_displaySwitch),
                   new SettingRow(QStringLiteral("Activate on launch"), std::nullopt, Theme::textMuted,
                                  std::nullopt, false, m_launchSwitch),
                   m_clamshellRow});
}

QWidget* KeepAwakeDetailView::makeNote() {
    auto* note = new NoteButton;
    // Kept as a QAbstractButton since NoteButton is local to this file; refreshNote() casts it
    // back to set the fill, so nothing else may be stored here.
    m_note = note;
    note->setObjectName(QStringLiteral("clamshellNote"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    // The symbol, its tint and the empty text below are only starting values: refreshNote()
    // replaces them each time the note is to be shown.
    m_noteSymbol = new SymbolImage(QStringLiteral("info.circle"), 13, Theme::textFaint);
    m_noteText = new TextLabel(QString(), 11, QFont::Normal, Theme::textMuted);
    // Wrapping is what makes the note's height depend on its width, which NoteButton passes on
    // from this layout.
    m_noteText->setWordWrap(true);
    m_noteChevron = new SymbolImage(QStringLiteral("chevron.right"), 11, Theme::textFaint);
    m_noteChevron->setObjectName(QStringLiteral("clamshellNoteChevron"));
    row->addWidget(m_noteSymbol, 0, Qt::AlignVCenter);
    row->addWidget(m_noteText, 1);
    row->addWidget(m_noteChevron, 0, Qt::AlignVCenter);
    connect(note, &QAbstractButton::clicked, this, &KeepAwakeDetailView::noteClicked);
    return note;
}

// Runs inside the tool's own setters, as each changed field sends its own signal. It can therefore
// see a state halfway through, such as a session marked as on whose end date is not set yet. The
// signal for the next field brings it up to date, so it should only read the tool and never write
// to it.
void KeepAwakeDetailView::refresh() {
    const bool active = m_tool.isActive();
    m_header->setPill(active ? PanelHeader::Pill{QStringLiteral("Awake"), Theme::green}
                             : PanelHeader::Pill{QStringLiteral("Off"), Theme::textFaint});
    static_cast<HeroSurface*>(m_hero)->setActive(active);
    // The remaining time in this text counts down because the tool signals changed on every tick.
    m_status->setText(m_tool.status());
    m_status->setColor(active ? Theme::orangeSoft : Theme::textMuted);
    m_activeSwitch->setOn(active);

    const QList<KeepAwakeDuration> all = allKeepAwakeDurations();
    // Relies on chip i having been made for duration i of the same list, so both must keep the
    // same order and length.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(all[i] == m_tool.selectedDuration());

    // The ID, not the name, decides whether an app is chosen, because the tool looks the app up by
    // ID and treats an empty one as not running.
    const bool chosen = !m_tool.triggerAppBundleID().isEmpty();
    const bool appOn = m_tool.triggerWhileAppRunning();
    m_appRow->setSymbolOn(appOn);
    // The highlight needs both an app and the trigger switched on; a trigger left on without an
    // app stays muted.
    m_appRow->setSubtitle(chosen ? m_tool.triggerAppName() : QStringLiteral("Choose an app…"),
                          appOn && chosen ? Theme::orangeSoft : Theme::textMuted);
    m_appSwitch->setOn(appOn);
    m_appSwitch->setEnabled(chosen);
    m_appSwitchOpacity->setOpacity(chosen ? 1.0 : 0.4);

    const bool powerOn = m_tool.triggerWhileOnPower();
    // The text never changes here; the call is made for the colour.
    m_powerRow->setSubtitle(QStringLiteral("On charger only"),
                            powerOn ? Theme::orangeSoft : Theme::textMuted);
    m_powerRow->setSymbolOn(powerOn);
    m_powerSwitch->setOn(powerOn);
    m_displaySwitch->setOn(m_tool.keepDisplayAwake());
    m_launchSwitch->setOn(m_tool.activateOnLaunch());
    m_clamshellSwitch->setOn(m_tool.clamshellMode());
    refreshNote();
}

void KeepAwakeDetailView::refreshNote() {
    const ClamshellState state = m_tool.clamshellState();
    const bool showsState = m_tool.clamshellMode();
    // Set before the early return because the row is visible in both cases: with the mode off it
    // describes the option, with the mode on it reports progress.
    m_clamshellRow->setSubtitle(
        showsState ? m_tool.clamshellSubtitle() : QStringLiteral("Closed-lid no-sleep"), stateColor(state));
    m_note->setVisible(showsState);
    // A hidden note keeps its old symbol and text. That does no harm, as switching the mode on
    // signals changed and brings control through the lines below.
    if (!showsState)
        return;
    const QColor color = stateColor(state);
    // The fill is a faint wash of the same colour that tints the symbol, so both follow the state
    // together.
    static_cast<NoteButton*>(m_note)->setFill(Theme::withOpacity(color, 0.08));
    m_noteSymbol->setSymbol(noteSymbol(state));
    m_noteSymbol->setTint(color);
    m_noteText->setText(noteText(state, m_tool.isOnACPower(), m_app.ports().batteryHelper.status()));
    // The chevron marks the one case in which a click does something. The condition must match the
    // checks in noteClicked(), or the note would promise an action it does not take.
    m_noteChevron->setVisible(state == ClamshellState::needsHelper &&
                              m_app.ports().batteryHelper.status() ==
                                  BatteryHelper::Status::requiresApproval);
}

// The whole note is always a button, so clicks arrive in every state and the ones without an
// action are dropped here. The helper's status is read afresh instead of being taken from the last
// refresh, as it may have changed since.
void KeepAwakeDetailView::noteClicked() {
    if (m_tool.clamshellState() != ClamshellState::needsHelper)
        return;
    // The package installs the helper: only an approval can be asked for here. The next poll of the
    // tool picks up the new status.
    BatteryHelper& helper = m_app.ports().batteryHelper;
    if (helper.status() == BatteryHelper::Status::requiresApproval)
        helper.openLoginItems();
}
