/*
 * Builds the table of bindable actions with their default combinations and finds entries by id.
 * The table is a static made on the first call to all() and is const afterwards, so references and
 * pointers into it stay valid while the program runs.
 */
#include "tools/windows/ShortcutAction.h"

namespace {

// Every default is control-option and enabled.
ShortcutBinding controlOption(qint64 keyCode, const QString& key) {
    // 0x1800 is control 0x1000 plus option 0x800; with key code 46 and "M" the shown text is ⌃⌥M.
    return ShortcutBinding{keyCode, 0x1800, QStringLiteral("⌃⌥") + key, true};
}

} // namespace

const QList<ShortcutAction>& ShortcutAction::all() {
    static const QList<ShortcutAction> actions = {
        {"mute", "Mute / unmute mic", "mic.slash.fill", QColor(0xFF, 0x45, 0x3A), controlOption(46, "M")},
        {"capture", "Capture text", "text.viewfinder", QColor(0x32, 0xD7, 0x4B), controlOption(17, "T")},
        {"notes", "Start / stop Smart Notes", "sparkles", QColor(0xBF, 0x5A, 0xF2), controlOption(45, "N")},
        {"keepAwake", "Toggle Keep Awake", "cup.and.saucer.fill", QColor(0xFF, 0x8A, 0x00),
         controlOption(40, "K")},
        {"presentation", "Toggle Presentation Mode", "play.rectangle.fill", QColor(0xFF, 0xD6, 0x0A),
         controlOption(35, "P")},
        {"hideDesktop", "Hide / show desktop icons", "menubar.dock.rectangle", QColor(0x8E, 0x8E, 0x96),
         controlOption(2, "D")},
    };
    return actions;
}

// The pointer refers into the static table: the caller must not delete it and may keep it.
const ShortcutAction* ShortcutAction::find(const QString& id) {
    for (const ShortcutAction& action : all()) {
        if (action.id == id)
            return &action;
    }
    return nullptr;
}
