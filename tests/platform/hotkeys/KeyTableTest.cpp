/*
 * Checks KeyTable's mappings between key codes, X key codes and Qt keys: first that they invert
 * each other without clashes, then that sample keys have the expected numbers.
 */
#include "platform/hotkeys/KeyTable.h"

#include <Qt>

#include <gtest/gtest.h>

#include <set>

TEST(KeyTable, EveryKnownKeyRoundTripsThroughItsXKeyCode) {
    std::set<quint8> xCodes;
    int known = 0;
    for (quint32 keyCode = 0; keyCode < 256; ++keyCode) {
        const std::optional<quint8> x = KeyTable::xKeyCode(keyCode);
        if (!x)
            continue;
        ++known;
        // insert() reports false for a value already in the set, so this catches two key codes
        // mapped to one X key code, which the way back could not tell apart.
        EXPECT_TRUE(xCodes.insert(*x).second) << "two keys share X key code " << int(*x);
        EXPECT_EQ(KeyTable::keyCodeForXKeyCode(*x), keyCode);
    }
    // Pins the table's size, so a key added or lost by accident shows up here.
    EXPECT_EQ(known, 81);
    EXPECT_FALSE(KeyTable::keyCodeForXKeyCode(37)); // Control_L is no bindable key
}

TEST(KeyTable, KeysSitAtTheirUSPositions) {
    struct Case {
        quint32 keyCode;
        quint8 xKeyCode;
        int qtKey;
    };
    const Case cases[] = {
        {0, 38, Qt::Key_A},       {46, 58, Qt::Key_M},     {2, 40, Qt::Key_D},
        {25, 18, Qt::Key_9},      {29, 19, Qt::Key_0},     {123, 113, Qt::Key_Left},
        {36, 36, Qt::Key_Return}, {53, 9, Qt::Key_Escape}, {49, 65, Qt::Key_Space},
        {122, 67, Qt::Key_F1},    {111, 96, Qt::Key_F12},  {50, 49, Qt::Key_QuoteLeft},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyTable::xKeyCode(c.keyCode), c.xKeyCode) << c.keyCode;
        EXPECT_EQ(KeyTable::keyCodeForQtKey(c.qtKey), c.keyCode) << c.keyCode;
    }
    EXPECT_FALSE(KeyTable::xKeyCode(52));
    EXPECT_FALSE(KeyTable::keyCodeForQtKey(Qt::Key_Exclam));
}
