/*
 * Shows settings that live in other objects and writes changes straight back to them. Signals from
 * those objects all lead to rebuildIfChanged, which takes a snapshot of the values on show and
 * replaces the page's content only if it differs from the last one. The cards read the objects
 * again instead of the snapshot, so a value newly shown in a card must also be added to Shown and
 * have a signal connected, or the page goes stale.
 */
#include "shell/SettingsView.h"

#include "app/AppState.h"
#include "app/HotKeyCenter.h"
#include "app/UpdateManager.h"
#include "platform/battery-helper/BatteryHelper.h"
#include "tools/input-audio/KbdChip.h"
#include "tools/input-audio/MicMuteTool.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Fonts.h"
#include "ui/Hairline.h"
#include "ui/PanelHeader.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A full-width plain button: a text at the leading edge and a symbol at the trailing edge, padded
// 14 × 11, clickable anywhere in that rectangle.
class RowButton : public QAbstractButton {
public:
    RowButton(const QString& text, const QColor& textColor, const QString& symbol,
              const QColor& symbolColor) {
        // The button never draws this text itself; the label below shows it.
        setText(text);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 11, 14, 11);
        auto* label = new TextLabel(text, 13, QFont::Medium, textColor);
        // Without this the label and the symbol would be the widgets under the pointer, and the
        // button would depend on them to pass the press on.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* image = new SymbolImage(symbol, 13, symbolColor);
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(image);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves this pure virtual, so it must exist; the child widgets do all the
    // drawing. That also means a disabled button looks no different unless the caller passes other
    // colours.
    void paintEvent(QPaintEvent*) override {}
};

// The platform's filled, rounded button, tinted orange, with a 12-point semibold label.
QPushButton* prominentButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setFont(uiFont(12, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    // A style sheet replaces the native look, pressed state included, so that state needs its own
    // rule. darker(120) divides the colour's brightness by 1.2, for example 240 to 200.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 6px; padding: 3px 10px; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(Theme::orange.name(), Theme::orange.darker(120).name()));
    return button;
}

// The starting state goes in through the constructor, before the connection exists, so building a
// switch never calls the setter. The connection ends with the context object, here the page.
FSwitch* boundSwitch(bool isOn, QObject* context, std::function<void(bool)> set) {
    auto* toggle = new FSwitch(isOn, Theme::orange);
    QObject::connect(toggle, &FSwitch::switched, context, std::move(set));
    return toggle;
}

// A null trailing widget is allowed and gives a row of text only, as the version and the last
// check use it.
SettingRow* row(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                const QColor& subtitleTint = Theme::textMuted) {
    return new SettingRow(title, subtitle, subtitleTint, std::nullopt, false, trailing);
}

} // namespace

QString settingsVersionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build) {
    // Both values go into one arg call, which fills the two places in a single pass. With chained
    // calls, a short version that contained %2 would have the build number put inside it.
    return QStringLiteral("Version %1 (%2)")
        .arg(shortVersion.value_or(QStringLiteral("1.0")), build.value_or(QStringLiteral("1")));
}

SettingsView::SettingsView(AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The header and the stretch are made once, outside buildContent, so a rebuild does not create
    // them again and the back button stays the same widget.
    auto* header = new PanelHeader(QStringLiteral("Settings"), std::nullopt);
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    m_layout->addWidget(header);
    m_layout->addStretch(1);
    // No snapshot exists yet, and an empty optional never equals a filled one, so this first call
    // always builds the content.
    rebuildIfChanged();
    // The keep-awake tool also reports each tick of a timed session; the page shows none of that.
    connect(&m_app, &AppState::launchAtLoginChanged, this, &SettingsView::rebuildIfChanged);
    connect(&m_app.keepAwake(), &QuinbleTool::changed, this, &SettingsView::rebuildIfChanged);
    connect(&m_app.updates(), &UpdateManager::changed, this, &SettingsView::rebuildIfChanged);
    // A refused registration is announced by the hot key centre, while the value on show is read
    // from the mic mute tool.
    connect(&m_app.ports().hotKeys, &HotKeyCenter::registrationRefused, this,
            &SettingsView::rebuildIfChanged);
    BatteryHelper& helper = m_app.ports().batteryHelper;
    connect(&helper, &BatteryHelper::statusChanged, this, &SettingsView::rebuildIfChanged);
    // Comes after the connection, so that a status change is seen even if it is signalled during
    // this call. Until then the page shows the status the helper already held.
    helper.refreshStatus();
}

SettingsView::Shown SettingsView::shown() const {
    const UpdateManager& updates = m_app.updates();
    // The values follow the order of the fields in Shown. Several neighbours are plain bools, so
    // swapping two of them would still compile.
    return Shown{m_app.launchAtLogin(),
                 m_app.keepAwake().activateOnLaunch(),
                 m_app.micMute().hotKeyRegistered(),
                 m_app.ports().batteryHelper.status(),
                 updates.canCheckForUpdates(),
                 updates.automaticallyChecksForUpdates(),
                 updates.lastUpdateCheckDate()};
}

void SettingsView::rebuildIfChanged() {
    const Shown now = shown();
    // A tick of a timed keep-awake session ends here, because all seven values are the same as
    // before. Flipping the login switch changes the first one and goes on to a rebuild.
    if (m_shown == now)
        return;
    // Stored before the rebuild, so that a signal arriving during it with the same values stops at
    // the comparison instead of starting a second rebuild.
    m_shown = now;
    rebuild();
}

void SettingsView::rebuild() {
    // The new content is complete before the swap begins, built from the objects' present values.
    QWidget* content = buildContent();
    replacePageContent(m_layout, m_content, content);
}

QWidget* SettingsView::buildContent() {
    // The labels and cards are created without a parent. The column belongs to this widget, so
    // adding them makes it their parent, and deleting it removes the whole content.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(new SectionLabel(QStringLiteral("GENERAL")));
    column->addWidget(generalCard());
    column->addWidget(new SectionLabel(QStringLiteral("SHORTCUTS")));
    column->addWidget(shortcutsCard());
    column->addWidget(new SectionLabel(QStringLiteral("BATTERY HELPER")));
    column->addWidget(helperCard());
    column->addWidget(new SectionLabel(QStringLiteral("UPDATES")));
    column->addWidget(updatesCard());
    column->addWidget(new SectionLabel(QStringLiteral("ABOUT")));
    column->addWidget(aboutCard());
    return content;
}

Card* SettingsView::generalCard() {
    auto* card = new Card;
    // The switch's function runs long after this method has returned, so it captures a copy of
    // this pointer, not a reference to the local variable. The other cards do likewise.
    AppState* app = &m_app;
    card->addWidget(
        row(QStringLiteral("Launch Quinble at login"), std::nullopt,
            boundSwitch(app->launchAtLogin(), this, [app](bool on) { app->setLaunchAtLogin(on); })));
    card->addWidget(new Hairline);
    KeepAwakeTool* keepAwake = &m_app.keepAwake();
    card->addWidget(row(QStringLiteral("Start Keep Awake on launch"), std::nullopt,
                        boundSwitch(keepAwake->activateOnLaunch(), this,
                                    [keepAwake](bool on) { keepAwake->setActivateOnLaunch(on); })));
    return card;
}

Card* SettingsView::shortcutsCard() {
    auto* card = new Card;
    // Mic mute's fixed hot key, whatever the shortcuts tool binds.
    const std::optional<QString> subtitle =
        m_app.micMute().hotKeyRegistered() ? std::nullopt : std::optional(QStringLiteral("Not registered"));
    // The chip's text is written here and not read from the tool, so another key combination has
    // to be changed in this place as well.
    auto* muteRow = row(QStringLiteral("Toggle mute"), subtitle, new KbdChip(QStringLiteral("Alt+Super+M")));
    muteRow->setObjectName(QStringLiteral("muteRow"));
    card->addWidget(muteRow);
    return card;
}

Card* SettingsView::helperCard() {
    BatteryHelper& helper = m_app.ports().batteryHelper;
    auto* card = new Card;
    // Stays null when the helper is not installed, which leaves that row without a control. The
    // muted tint likewise holds for every state but the installed one.
    QWidget* trailing = nullptr;
    QString subtitle;
    QColor tint = Theme::textMuted;
    switch (helper.status()) {
    case BatteryHelper::Status::enabled:
        subtitle = QStringLiteral("Installed");
        tint = Theme::greenSoft;
        trailing = new SymbolImage(QStringLiteral("checkmark.circle.fill"), 13, Theme::green);
        break;
    case BatteryHelper::Status::requiresApproval:
        subtitle = QStringLiteral("Needs approval");
        trailing = prominentButton(tr("Approve"));
        break;
    case BatteryHelper::Status::notRegistered:
    case BatteryHelper::Status::notFound:
        // The package installs it; no button here could.
        subtitle = QStringLiteral("Not installed: the system bus can’t start it. It comes with the Quinble "
                                  "package.");
        break;
    }
    // The cast gives null both for no widget and for the check mark, so only the approval button
    // is connected. Its click changes nothing on the page by itself; the row changes once a
    // rebuild finds another status.
    if (auto* button = qobject_cast<QPushButton*>(trailing))
        connect(button, &QPushButton::clicked, &helper, &BatteryHelper::openLoginItems);
    auto* helperRow = row(QStringLiteral("Charge-limit helper"), subtitle, trailing, tint);
    helperRow->setObjectName(QStringLiteral("helperRow"));
    card->addWidget(helperRow);
    return card;
}

Card* SettingsView::updatesCard() {
    UpdateManager* updates = &m_app.updates();
    auto* card = new Card;
    card->addWidget(row(QStringLiteral("Automatically check for updates"),
                        QStringLiteral("Ask the system’s package manager for updates in the background"),
                        boundSwitch(updates->automaticallyChecksForUpdates(), this,
                                    [updates](bool on) { updates->setAutomaticallyChecksForUpdates(on); })));
    card->addWidget(new Hairline);
    // One value decides both the colours and whether the button can be clicked, since RowButton
    // does not grey itself out. It is part of the snapshot, so a change while the page is open
    // rebuilds the card.
    const bool canCheck = updates->canCheckForUpdates();
    auto* check = new RowButton(tr("Check for Updates"), canCheck ? Theme::textPrimary : Theme::textMuted,
                                QStringLiteral("arrow.triangle.2.circlepath"),
                                canCheck ? Theme::orangeSoft : Theme::textMuted);
    check->setObjectName(QStringLiteral("checkForUpdates"));
    check->setEnabled(canCheck);
    connect(check, &QAbstractButton::clicked, updates, &UpdateManager::checkNow);
    card->addWidget(check);
    card->addWidget(new Hairline);
    // The text comes from the update manager, while the snapshot compares the date of the last
    // check: a new date is what refreshes this row.
    card->addWidget(row(QStringLiteral("Last checked"), updates->lastCheckedText(), nullptr));
    return card;
}

Card* SettingsView::aboutCard() {
    auto* card = new Card;
    card->addWidget(row(QStringLiteral("Quinble"),
                        settingsVersionText(QStringLiteral(QUINBLE_VERSION), QStringLiteral(QUINBLE_BUILD)),
                        nullptr));
    card->addWidget(new Hairline);
    auto* quit = new RowButton(tr("Quit Quinble"), Theme::red, QStringLiteral("power"), Theme::red);
    quit->setObjectName(QStringLiteral("quit"));
    // Queued, so that the click is fully handled and the button's code has returned before the
    // application begins to quit.
    connect(quit, &QAbstractButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    card->addWidget(quit);
    return card;
}
