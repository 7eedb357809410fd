#pragma once

#include <QWidget>

#include <optional>

class FSwitch;
class KeyChip;
class ShortcutsTool;
class TextLabel;
struct ShortcutAction;

// One action of the shortcuts page: icon, title, key chip (tap to record) and the on/off switch; below
// them, where the desktop owns the keyboard, the command to bind there.
class ShortcutRow : public QWidget {
    Q_OBJECT
public:
    ShortcutRow(const ShortcutAction& action, ShortcutsTool& tool, const QColor& accent,
                QWidget* parent = nullptr);

    // Re-reads the binding and the recording state from the tool.
    void refresh();
    KeyChip* chip() const { return m_chip; }
    FSwitch* enabledSwitch() const { return m_switch; }
    bool showsNotRegistered() const;
    // The command shown under the row; none when hidden.
    std::optional<QString> shownCommand() const;
    // Why the key just pressed was not taken, shown while this row records; none when hidden.
    std::optional<QString> shownRefusal() const;

private:
    QWidget* makeCommandLine();
    void chipClicked();
    void switched(bool on);

    const ShortcutAction& m_action;
    ShortcutsTool& m_tool;
    KeyChip* m_chip;
    FSwitch* m_switch;
    TextLabel* m_notRegistered;
    TextLabel* m_command;
    TextLabel* m_refusal;
};
