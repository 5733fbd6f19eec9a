#include "Core/Task/CheckList.h"
#include "Core/Task/Task.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct ReadCase
{
    const char *name;
    QString text;
    std::vector<CheckList> entries;
};

TEST(CheckList, ReadsTheStoredText)
{
    const std::vector<ReadCase> cases = {
        { "empty text", QString(), {} },
        { "one open, one done", QStringLiteral("0\na\n\n1\nb"),
            { { QStringLiteral("a"), QStringLiteral("0") }, { QStringLiteral("b"), QStringLiteral("1") } } },
        { "carriage returns", QStringLiteral("0\r\na\r\n\r\n1\r\nb"),
            { { QStringLiteral("a"), QStringLiteral("0") }, { QStringLiteral("b"), QStringLiteral("1") } } },
        { "a chunk of one line is no entry", QStringLiteral("0\n\n1\nb"),
            { { QStringLiteral("b"), QStringLiteral("1") } } },
        { "third lines are dropped", QStringLiteral("1\nname\nextra\n\n0\nnext"),
            { { QStringLiteral("name"), QStringLiteral("1") }, { QStringLiteral("next"), QStringLiteral("0") } } },
        { "odd box reads as given", QStringLiteral("x\nodd"), { { QStringLiteral("odd"), QStringLiteral("x") } } },
    };
    for (const ReadCase &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CheckList::toArray(row.text), row.entries);
    }
}

TEST(CheckList, WritesNamedEntriesAndRoundTrips)
{
    const QString stored = QStringLiteral("0\na\n\n1\nb");
    EXPECT_EQ(CheckList::toText(CheckList::toArray(stored)), stored);

    // Empty names are never written; only empty ones give no check list at all.
    std::vector<CheckList> entries = CheckList::toArray(stored);
    entries.insert(entries.begin() + 1, CheckList(QString(), QStringLiteral("0")));
    entries.push_back(CheckList(std::nullopt, std::nullopt));
    EXPECT_EQ(CheckList::toText(entries), stored);
    EXPECT_EQ(CheckList::toText({ CheckList(QString(), QStringLiteral("1")) }), std::nullopt);
    EXPECT_EQ(CheckList::toText({}), std::nullopt);
}

TEST(CheckList, TogglesDoneToOpenAndAnythingElseToDone)
{
    EXPECT_EQ(CheckList(QStringLiteral("a"), QStringLiteral("1")).toggledBox(), QStringLiteral("0"));
    EXPECT_EQ(CheckList(QStringLiteral("a"), QStringLiteral("0")).toggledBox(), QStringLiteral("1"));
    EXPECT_EQ(CheckList(QStringLiteral("a"), QStringLiteral("7")).toggledBox(), QStringLiteral("1"));
    EXPECT_EQ(CheckList(QStringLiteral("a"), std::nullopt).toggledBox(), QStringLiteral("1"));
}

TEST(CheckList, UntickingTouchesBoxesOnly)
{
    // A name that starts with "1" after a blank line is no box: it stays as written.
    EXPECT_EQ(Task::untickedCheckList(QStringLiteral("1\nfirst\n\n0\n1 more\n\n1\nthird")),
        QStringLiteral("0\nfirst\n\n0\n1 more\n\n0\nthird"));
    EXPECT_EQ(Task::untickedCheckList(QStringLiteral("10\nbox ten")), QStringLiteral("0\nbox ten"));
    EXPECT_EQ(Task::untickedCheckList(std::nullopt), QString());
    EXPECT_EQ(Task::untickedCheckList(QString()), QString());
}

} // namespace
} // namespace velmora
