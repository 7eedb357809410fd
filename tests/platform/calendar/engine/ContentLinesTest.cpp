/*
 * Pushes a property line past ContentLines::kMaxLength and checks what the reader returns for it.
 * Each row puts a different character or escape at the limit, and the value sits between two short
 * lines, which shows that reading goes on normally after a cut.
 */
#include "platform/calendar/engine/ContentLines.h"

#include <QList>
#include <gtest/gtest.h>

// A cut never splits a character or leaves an escape without what it escapes.
TEST(ContentLines, ACutLineEndsOnAWholeCharacter) {
    const qsizetype max = ContentLines::kMaxLength;
    struct Row {
        const char* name;
        QByteArray value;
        QByteArray kept;
    };
    const QByteArray head(max - 13, 'a'); // "DESCRIPTION:" and one byte more fill the line
    const QList<Row> rows = {
        {"ASCII", head + "bcd", head + "b"},
        {"a two-byte character across the cut", head + "\xC3\xA9", head},
        {"a two-byte character before the cut", QByteArray(max - 14, 'a') + "\xC3\xA9z",
         QByteArray(max - 14, 'a') + "\xC3\xA9"},
        {"a four-byte character across the cut", QByteArray(max - 15, 'a') + "\xF0\x9F\x93\x85",
         QByteArray(max - 15, 'a')},
        {"an escape cut from what it escapes", head.chopped(1) + "x\\,", head.chopped(1) + "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The folded " more" belongs to the line already cut, so the reader must skip it, not
        // return it.
        const QByteArray data = "BEGIN:VEVENT\r\nDESCRIPTION:" + row.value + "\r\n more\r\nEND:VEVENT\r\n";
        ContentLines lines(data);
        QByteArray line;
        ASSERT_TRUE(lines.next(line));
        EXPECT_EQ(line, "BEGIN:VEVENT");
        ASSERT_TRUE(lines.next(line));
        EXPECT_EQ(line.size(), ("DESCRIPTION:" + row.kept).size());
        EXPECT_TRUE(line == "DESCRIPTION:" + row.kept);
        ASSERT_TRUE(lines.next(line));
        EXPECT_EQ(line, "END:VEVENT");
        EXPECT_FALSE(lines.next(line));
        EXPECT_TRUE(lines.anyCut());
    }
}
