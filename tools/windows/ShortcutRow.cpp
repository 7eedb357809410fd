/*
 * Lays out the row of one action and connects its chip and switch to the ShortcutsTool. The row
 * keeps no copy of the binding: clicks change the tool, and refresh() reads the state back and
 * sets texts and visibility from it. It calls refresh() itself only at the end of the constructor,
 * so later changes in the tool show once the owner of the row calls it again.
 */
#include "tools/windows/ShortcutRow.h"

#include "tools/windows/KeyChip.h"
#include "tools/windows/ShortcutAction.h"
#include "tools/windows/ShortcutsTool.h"
#include "ui/FSwitch.h"
#include "ui/IconTile.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ShortcutRow::ShortcutRow(const ShortcutAction& action, ShortcutsTool& tool, const QColor& accent,
                         QWidget* parent)
    : QWidget(parent)
    , m_action(action)
    , m_tool(tool)
    , m_chip(new KeyChip(accent))
    , m_switch(new FSwitch(false, action.tint))
    , m_notRegistered(new TextLabel(QStringLiteral("Not registered"), 11, QFont::Normal, Theme::textMuted))
    , m_command(new TextLabel(QString(), 11, QFont::Normal, Theme::textSecondary))
    , m_refusal(new TextLabel(QString(), 11, QFont::Normal, Theme::orange)) {
    // The member widgets are made without a parent; adding them to layouts that belong to this row
    // gives them one, and with it their deletion.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(13, 9, 13, 9);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    column->addLayout(row);
    row->addWidget(new IconTile(action.symbol, action.tint, 28, 16, false));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(new TextLabel(action.title, 13, QFont::Medium, Theme::textPrimary));
    // An enabled binding the system did not take (another program holds it, or the session offers
    // no global keys) says so.
    m_notRegistered->setObjectName(QStringLiteral("notRegistered"));
    titles->addWidget(m_notRegistered);
    // While this row records: why the key just pressed was not taken.
    m_refusal->setObjectName(QStringLiteral("recordingRefusal"));
    m_refusal->setWordWrap(true);
    titles->addWidget(m_refusal);
    row->addLayout(titles, 1);
    // The row's spacing is 10, so this adds 8 - 10 = -2 to bring the gap before the chip to 8.
    row->addSpacing(8 - row->spacing());
    row->addWidget(m_chip);
    m_switch->setDrawnScale(0.8);
    row->addWidget(m_switch);
    column->addWidget(makeCommandLine());
    connect(m_chip, &KeyChip::clicked, this, &ShortcutRow::chipClicked);
    connect(m_switch, &FSwitch::switched, this, &ShortcutRow::switched);
    // Must come after makeCommandLine(), since refresh() hides the command through the parent
    // widget it gets there.
    refresh();
}

// Under the title, on a line of its own so that the longest command fits; selectable, to be copied.
QWidget* ShortcutRow::makeCommandLine() {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("desktopCommand"));
    auto* layout = new QHBoxLayout(line);
    // The tile's 28 plus the row's spacing of 10 puts the command under the title.
    layout->setContentsMargins(28 + 10, 0, 0, 0);
    QFont font = m_command->font();
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    m_command->setFont(font);
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_command->setCursor(Qt::IBeamCursor);
    layout->addWidget(m_command);
    return line;
}

void ShortcutRow::refresh() {
    const ShortcutBinding binding = m_tool.binding(m_action.id);
    const bool recording = m_tool.recordingAction() == m_action.id;
    m_chip->setBinding(binding.display, recording);
    // The tool holds one refusal for whichever action is recording, so the other rows must not
    // show it.
    const std::optional<QString> refusal = recording ? m_tool.recordingRefusal() : std::nullopt;
    m_refusal->setText(refusal.value_or(QString()));
    m_refusal->setVisible(refusal.has_value());
    m_switch->setOn(binding.enabled);
    m_notRegistered->setVisible(binding.enabled && !m_tool.hotKeyIDs().contains(m_action.id));
    const std::optional<QString> command = m_tool.desktopCommand(m_action.id);
    m_command->setText(command.value_or(QString()));
    // Hides the whole line and not just the label, so that an empty line takes no room in the
    // column.
    m_command->parentWidget()->setVisible(command.has_value());
}

// isVisibleTo(this) leaves out whether the row itself is on screen, so the answer also holds while
// the page is hidden. A hidden parent line counts as hidden.
std::optional<QString> ShortcutRow::shownCommand() const {
    if (!m_command->isVisibleTo(this))
        return std::nullopt;
    return m_command->text();
}

std::optional<QString> ShortcutRow::shownRefusal() const {
    if (!m_refusal->isVisibleTo(this))
        return std::nullopt;
    return m_refusal->text();
}

bool ShortcutRow::showsNotRegistered() const {
    return m_notRegistered->isVisibleTo(this);
}

// A click on the chip that is recording cancels; on another row it moves the recording there, as
// startRecording ends the one before.
void ShortcutRow::chipClicked() {
    if (m_tool.recordingAction() == m_action.id)
        m_tool.stopRecording();
    else
        m_tool.startRecording(m_action.id);
}

// The order matters: registerAll() reads the enabled flag that setEnabled() has just written, and
// so takes or drops the key.
void ShortcutRow::switched(bool on) {
    m_tool.setEnabled(m_action.id, on);
    m_tool.save();
    m_tool.registerAll();
}
