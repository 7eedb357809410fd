/*
 * Runs keyNames over a table of shortcuts. Symbols become names joined by plus signs in the order
 * given, spaces between them are dropped, so "⌥ ⌘ M" gives "Alt+Super+M", and text already spelled
 * in names comes back unchanged.
 */
#include "ui/KeyNames.h"

#include <gtest/gtest.h>

TEST(KeyNamesTest, SymbolsAreSpelledInThisSystemsKeyNames) {
    const struct {
        const char* symbols;
        const char* names;
    } cases[] = {
        {"⌥ ⌘ M", "Alt+Super+M"},
        {"⇧⌘2", "Shift+Super+2"},
        {"⌃⌥←", "Ctrl+Alt+Left"},
        {"⌃⌥↓", "Ctrl+Alt+Down"},
        {"⌃⌥↩", "Ctrl+Alt+Return"},
        {"⌃⌥⇧⌘F12", "Ctrl+Alt+Shift+Super+F12"},
        {"⌘Space", "Super+Space"},
        {"⌃⌥?", "Ctrl+Alt+?"},
        {"", ""},
        {"⌃⌥esc", "Ctrl+Alt+Esc"},
        {"⌘⇥", "Super+Tab"},
        {"⌥⌫", "Alt+Backspace"},
        // Names stay names.
        {"Ctrl+Alt+Left", "Ctrl+Alt+Left"},
        {"Shift+Super+2", "Shift+Super+2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyNames(QString::fromUtf8(c.symbols)), QString::fromUtf8(c.names)) << c.symbols;
}
