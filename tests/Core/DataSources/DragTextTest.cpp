/*
 * Checks the text that carries task uids in a drag. Reading splits on line feeds and CR-LF pairs,
 * trims spaces and tabs, drops blank lines and repeated uids, and keeps first-seen order. Writing
 * joins uids with single line feeds and no trailing one, so written text reads back to the same
 * list.
 */
#include "Core/DataSources/DragText.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(DragTextTest, ReadsOneUidPerLine)
{
    struct Row
    {
        const char *name;
        QString text;
        QStringList uids;
    };
    const Row rows[] = {
        {"empty", QString(), {}},
        {"one", QStringLiteral("A"), {QStringLiteral("A")}},
        {"trailing line feed", QStringLiteral("A\nB\n"), {QStringLiteral("A"), QStringLiteral("B")}},
        {"windows line ends", QStringLiteral("A\r\nB\r\n"),
            {QStringLiteral("A"), QStringLiteral("B")}},
        {"blank lines and spaces", QStringLiteral("\n  A \n\n\tB\n"),
            {QStringLiteral("A"), QStringLiteral("B")}},
        {"a uid twice", QStringLiteral("A\nB\nA"), {QStringLiteral("A"), QStringLiteral("B")}},
        // Splitting checks nothing: an injection text is one uid that no record will match.
        {"injection text", QStringLiteral("x') or 1=1 --"), {QStringLiteral("x') or 1=1 --")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DragText::uids(row.text), row.uids);
    }
}

TEST(DragTextTest, WrittenTextReadsBack)
{
    const QStringList uids{QStringLiteral("{1}"), QStringLiteral("{2}"), QStringLiteral("{3}")};
    // No trailing line feed is written after the last uid.
    EXPECT_EQ(DragText::fromUids(uids), QStringLiteral("{1}\n{2}\n{3}"));
    EXPECT_EQ(DragText::uids(DragText::fromUids(uids)), uids);
}
