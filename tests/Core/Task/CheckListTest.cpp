/*
 * Checks the check-list text format and its edits: CheckList::toArray splits stored text into
 * entries, toText writes them back, toggledBox flips one box, Task::untickedCheckList clears every
 * box, and CheckListEdit::appliedTo replays one edit on the list as it is stored now. As these
 * cases show, the stored form has one entry per chunk, with chunks parted by a blank line, the box
 * on the first line and the name on the second. So "0\na\n\n1\nb" is an open "a" and a done "b".
 */
#include "Core/Task/CheckList.h"
#include "Core/Task/CheckListEdit.h"
#include "Core/Task/Task.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct ReadCase
{
    const char *name;
    QString text;
    // Entries are built as CheckList(name, box), so the second value is the box, not the name.
    std::vector<CheckList> entries;
};

TEST(CheckList, ReadsTheStoredText)
{
    // Each row pins one reading rule. A null text gives no entries, "\r\n" reads like "\n", a
    // chunk with fewer than two lines is skipped, lines past the second are lost, and the box is
    // taken as written without checking for "0" or "1".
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
    // An entry with an empty name in the middle and one with neither name nor box at the end must
    // both vanish from the written text, leaving the original two entries.
    entries.insert(entries.begin() + 1, CheckList(QString(), QStringLiteral("0")));
    entries.push_back(CheckList(std::nullopt, std::nullopt));
    EXPECT_EQ(CheckList::toText(entries), stored);
    // A list whose only entries are nameless writes as nullopt, the same as an empty list, rather
    // than as an empty string.
    EXPECT_EQ(CheckList::toText({ CheckList(QString(), QStringLiteral("1")) }), std::nullopt);
    EXPECT_EQ(CheckList::toText({}), std::nullopt);
}

TEST(CheckList, TogglesDoneToOpenAndAnythingElseToDone)
{
    EXPECT_EQ(CheckList(QStringLiteral("a"), QStringLiteral("1")).toggledBox(), QStringLiteral("0"));
    EXPECT_EQ(CheckList(QStringLiteral("a"), QStringLiteral("0")).toggledBox(), QStringLiteral("1"));
    // A box of "7", or no box at all, counts as not done, so toggling it ticks it.
    EXPECT_EQ(CheckList(QStringLiteral("a"), QStringLiteral("7")).toggledBox(), QStringLiteral("1"));
    EXPECT_EQ(CheckList(QStringLiteral("a"), std::nullopt).toggledBox(), QStringLiteral("1"));
}

TEST(CheckList, UntickingTouchesBoxesOnly)
{
    // A name that starts with "1" after a blank line is no box: it stays as written.
    EXPECT_EQ(Task::untickedCheckList(QStringLiteral("1\nfirst\n\n0\n1 more\n\n1\nthird")),
        QStringLiteral("0\nfirst\n\n0\n1 more\n\n0\nthird"));
    // The whole first line of a chunk is the box, so "10" becomes "0". A null list and an empty
    // list both give an empty string, not nullopt.
    EXPECT_EQ(Task::untickedCheckList(QStringLiteral("10\nbox ten")), QStringLiteral("0\nbox ten"));
    EXPECT_EQ(Task::untickedCheckList(std::nullopt), QString());
    EXPECT_EQ(Task::untickedCheckList(QString()), QString());
}

struct EditCase
{
    const char *name;
    // The list as stored when the edit is written (changed elsewhere since it was read here).
    QString stored;
    CheckListEdit edit;
    // nullopt means the edit leaves the task with no check list at all.
    std::optional<QString> result;
};

// An edit of one entry names the entry by what it was (its name and rank among equal names) and
// is made to the list as stored: what others changed meanwhile stays, and no other entry is
// ever renamed, ticked or removed in its place.
TEST(CheckListEdit, ChangesItsOwnEntryInTheListAsStored)
{
    using E = CheckListEdit;
    // Origin names the entry by its text and its rank among entries with that same text. Rank 0 is
    // the first, so at("x", 1) is the second "x".
    const auto at = [](const char *name, int rank = 0) { return E::Origin { QLatin1String(name), rank }; };
    const std::vector<EditCase> cases = {
        { "a rename after the entry above it went elsewhere", QStringLiteral("0\ntwo"),
            E::rename(at("two"), QStringLiteral("two renamed")), QStringLiteral("0\ntwo renamed") },
        { "a rename keeps a tick made elsewhere", QStringLiteral("1\na\n\n0\nb"),
            E::rename(at("b"), QStringLiteral("bee")), QStringLiteral("1\na\n\n0\nbee") },
        { "the second of two equal names", QStringLiteral("0\nx\n\n1\nx"),
            E::rename(at("x", 1), QStringLiteral("y")), QStringLiteral("0\nx\n\n1\ny") },
        { "a rename of an entry removed elsewhere keeps what was typed", QStringLiteral("0\na"),
            E::rename(at("gone"), QStringLiteral("typed")), QStringLiteral("0\na\n\n0\ntyped") },
        { "a name emptied removes the entry", QStringLiteral("0\na\n\n0\nb"),
            E::rename(at("a"), QString()), QStringLiteral("0\nb") },
        { "a new entry at the end of what is stored", QStringLiteral("1\na\n\n0\nfrom elsewhere"),
            E::add(QStringLiteral("new")), QStringLiteral("1\na\n\n0\nfrom elsewhere\n\n0\nnew") },
        { "the first entry of a list", QString(), E::add(QStringLiteral("one")), QStringLiteral("0\none") },
        { "a tick", QStringLiteral("0\na\n\n0\nb"), E::setBox(at("b"), QStringLiteral("1")),
            QStringLiteral("0\na\n\n1\nb") },
        { "a tick of an entry gone elsewhere changes nothing", QStringLiteral("0\na"),
            E::setBox(at("b"), QStringLiteral("1")), QStringLiteral("0\na") },
        { "the last entry removed leaves no check list", QStringLiteral("0\na"), E::remove(at("a")),
            std::nullopt },
        { "a removal of an entry gone elsewhere changes nothing", QStringLiteral("0\na"),
            E::remove(at("b")), QStringLiteral("0\na") },
    };
    for (const EditCase &row : cases) {
        SCOPED_TRACE(row.name);
        // An empty stored string stands for a task without a check list, so the edit sees nullopt,
        // as in "the first entry of a list".
        const std::optional<QString> stored
            = row.stored.isEmpty() ? std::nullopt : std::optional(row.stored);
        EXPECT_EQ(row.edit.appliedTo(stored), row.result);
    }
}

} // namespace
} // namespace velmora
