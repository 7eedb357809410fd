#include "tools/windows/ShortcutRow.h"

#include "tools/windows/KeyChip.h"
#include "tools/windows/ShortcutAction.h"
#include "tools/windows/ShortcutsTool.h"
#include "ui/FSwitch.h"
#include "ui/IconTile.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>

ShortcutRow::ShortcutRow(const ShortcutAction& action, ShortcutsTool& tool, const QColor& accent,
                         QWidget* parent)
    : QWidget(parent)
    , m_action(action)
    , m_tool(tool)
    , m_chip(new KeyChip(accent))
    , m_switch(new FSwitch(false, action.tint)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 9, 13, 9);
    row->setSpacing(10);
    row->addWidget(new IconTile(action.symbol, action.tint, 28, 16, false));
    row->addWidget(new TextLabel(action.title, 13, QFont::Medium, Theme::textPrimary), 1);
    row->addSpacing(8 - row->spacing());
    row->addWidget(m_chip);
    row->addWidget(m_switch);
    connect(m_chip, &KeyChip::clicked, this, &ShortcutRow::chipClicked);
    connect(m_switch, &FSwitch::switched, this, &ShortcutRow::switched);
    refresh();
}

void ShortcutRow::refresh() {
    const ShortcutBinding binding = m_tool.binding(m_action.id);
    m_chip->setBinding(binding.display, m_tool.recordingAction() == m_action.id);
    m_switch->setOn(binding.enabled);
}

void ShortcutRow::chipClicked() {
    if (m_tool.recordingAction() == m_action.id)
        m_tool.stopRecording();
    else
        m_tool.startRecording(m_action.id);
}

void ShortcutRow::switched(bool on) {
    m_tool.setEnabled(m_action.id, on);
    m_tool.save();
    m_tool.registerAll();
}
