/*
 * Tests the card panel's pure logic with no widgets: how a stored cost in hundredths is shown and
 * typed, which header items and menu rows each board role gets, how the performer chip reads,
 * which archive actions a stage offers, how a held card is refreshed from a fresh record, and the
 * card link's form. Every test is table-driven: a local Row struct holds inputs and expected
 * results, and SCOPED_TRACE names the row so a failure points at its case. card() gives each test
 * the same base record, which the test then changes.
 */
#include "Core/Records/Card.h"
#include "ViewControllers/Boards/Cards/CardPanelLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

// Base card shared by the tests: a fixed uid, name and creation time in UTC. The creation time is
// what the last row of the more menu must print as "02.03.2026, 09:05" when shown in the UTC zone.
Card card()
{
    Card c { SDRecord::DecodeTag {} };
    c.setUid(QStringLiteral("C1"));
    c.setName(QStringLiteral("Card"));
    c.setCreateDate(QDateTime(QDate(2026, 3, 2), QTime(9, 5), Qt::UTC));
    return c;
}

// A stored cost is in hundredths, and the shown text is that number divided by 100, truncated
// toward zero: "12399" gives "123" and "-150" gives "-1". A magnitude under 100 ("99", "-99"), a
// fraction, a word, empty or no value gives the placeholder (nullopt) rather than "0".
TEST(CardPanelLogic, CostReadsAsWholeUnitsOrThePlaceholder)
{
    struct Row
    {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> shown; // none: the placeholder
        // Text put into the cost field when it opens: empty wherever the shown value is the
        // placeholder, otherwise the same whole number as the shown value.
        QString entry;
    };
    const Row rows[] = {
        { "none", std::nullopt, std::nullopt, "" },
        { "empty", QString(), std::nullopt, "" },
        { "not a number", QStringLiteral("abc"), std::nullopt, "" },
        { "a fraction", QStringLiteral("12.5"), std::nullopt, "" },
        { "99", QStringLiteral("99"), std::nullopt, "" },
        { "-99", QStringLiteral("-99"), std::nullopt, "" },
        { "100", QStringLiteral("100"), QStringLiteral("1"), "1" },
        { "-100", QStringLiteral("-100"), QStringLiteral("-1"), "-1" },
        { "-150 truncates toward zero", QStringLiteral("-150"), QStringLiteral("-1"), "-1" },
        { "1250", QStringLiteral("1250"), QStringLiteral("12"), "12" },
        { "12399", QStringLiteral("12399"), QStringLiteral("123"), "123" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CardPanelLogic::costText(row.stored), row.shown);
        EXPECT_EQ(CardPanelLogic::costEntryText(row.stored), row.entry);
    }
}

// costFromEntry multiplies typed whole units by 100. Empty or "0" clears the cost to an empty
// string. Anything that is not a plain integer, or whose hundredths would overflow qint64, returns
// nullopt so the old cost is kept.
TEST(CardPanelLogic, TypedCostIsStoredInHundredthsOrKeepsTheOldOne)
{
    // Largest whole amount whose hundredths still fit: 9223372036854775807 / 100 =
    // 92233720368547758, stored as 9223372036854775800. One more would exceed the qint64 maximum
    // once multiplied by 100.
    const qint64 largest = std::numeric_limits<qint64>::max() / 100;
    struct Row
    {
        const char *name;
        QString typed;
        std::optional<QString> stored; // none: the cost stays
    };
    const Row rows[] = {
        { "whole", QStringLiteral("12"), QStringLiteral("1200") },
        { "negative", QStringLiteral("-3"), QStringLiteral("-300") },
        { "empty clears", QString(), QString() },
        { "zero clears", QStringLiteral("0"), QString() },
        { "a fraction is refused", QStringLiteral("12.5"), std::nullopt },
        { "a word is refused", QStringLiteral("abc"), std::nullopt },
        { "blanks inside are refused", QStringLiteral("1 2"), std::nullopt },
        { "the largest that fits", QString::number(largest), QString::number(largest * 100) },
        { "one more overflows", QString::number(largest + 1), std::nullopt },
        { "far too large", QStringLiteral("99999999999999999999999"), std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CardPanelLogic::costFromEntry(row.typed), row.stored);
    }
}

// Only READOR loses editing. The five header items always come in the same order, and the More
// item at index 4 stays enabled even when read-only. The more menu holds Delete only when editing
// is allowed. Its last row is a disabled line giving the creation time in the zone passed in.
TEST(CardPanelLogic, HeaderItemsAndMenuFollowTheRole)
{
    Card c = card();
    for (const BOARD_ROLES role :
        { BOARD_ROLES::CREATOR, BOARD_ROLES::ADMIN, BOARD_ROLES::WRITER, BOARD_ROLES::READOR }) {
        SCOPED_TRACE(int(role));
        const bool edits = CardPanelLogic::canEdit(role);
        EXPECT_EQ(edits, role != BOARD_ROLES::READOR);
        // An empty title lookup is enough here, since only the order and enabled state of the
        // items are checked.
        const auto items = CardPanelLogic::headerItems(c, edits, {});
        ASSERT_EQ(items.size(), 5u);
        const CardItemAction order[] = { CardItemAction::Cost, CardItemAction::Performer,
            CardItemAction::Cover, CardItemAction::Archive, CardItemAction::More };
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].selector, order[i]);
            EXPECT_EQ(items[i].isEnable, i == 4 || edits) << i;
        }
        const auto menu = CardPanelLogic::moreMenu(c, edits, QTimeZone::utc());
        bool hasDelete = false;
        for (const auto &row : menu)
            hasDelete = hasDelete || row.action == CardPanelLogic::MenuAction::Delete;
        EXPECT_EQ(hasDelete, edits);
        EXPECT_EQ(menu.back().title, QStringLiteral("02.03.2026, 09:05"));
        EXPECT_FALSE(menu.back().isEnable);
    }
}

// The performer is header item 1. The titles lambda maps a login to a display name, and nullopt
// stands for a login with no known user.
TEST(CardPanelLogic, PerformerItemNamesTheUserOrSaysWhoIsMissing)
{
    const auto titles = [](const QString &login) -> std::optional<QString> {
        if (login == QLatin1String("known@example.org"))
            return QStringLiteral("Kim Known");
        return std::nullopt;
    };
    struct Row
    {
        const char *name;
        std::optional<QString> user;
        // For a placeholder row the test only asserts the title is not "Username", so the
        // placeholder text must differ from the text shown for an unknown user.
        QString title; // empty: the placeholder text
        // A tint is expected whenever a login is set, known or not, and never when the user is
        // absent or empty.
        bool tinted;
    };
    const Row rows[] = {
        { "none", std::nullopt, QString(), false },
        { "empty", QString(), QString(), false },
        { "known", QStringLiteral("known@example.org"), QStringLiteral("Kim Known"), true },
        { "unknown", QStringLiteral("gone@example.org"), QStringLiteral("Username"), true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Card c = card();
        c.setUser(row.user);
        const TagsItemsCardMVC item = CardPanelLogic::headerItems(c, true, titles)[1];
        if (!row.title.isEmpty())
            EXPECT_EQ(item.title, row.title);
        else
            EXPECT_NE(item.title, QStringLiteral("Username"));
        EXPECT_EQ(item.tint.has_value(), row.tinted);
    }
}

// Only the card's own stage decides the menu. No stage or an ordinary stage id gives
// SuccessArchive then FailArchive, in that order. The "SuccessStage" and "FailStage" ids give only
// BackFromArchive.
TEST(CardPanelLogic, ArchiveMenuDependsOnTheCardsOwnStage)
{
    struct Row
    {
        const char *name;
        std::optional<QString> stage;
        std::vector<CardPanelLogic::MenuAction> actions;
    };
    using A = CardPanelLogic::MenuAction;
    const Row rows[] = {
        { "unsorted", std::nullopt, { A::SuccessArchive, A::FailArchive } },
        { "a stage", QStringLiteral("S1"), { A::SuccessArchive, A::FailArchive } },
        { "success", QStringLiteral("SuccessStage"), { A::BackFromArchive } },
        { "fail", QStringLiteral("FailStage"), { A::BackFromArchive } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Card c = card();
        c.setStage(row.stage);
        std::vector<A> actions;
        for (const auto &r : CardPanelLogic::archiveMenu(c))
            actions.push_back(r.action);
        EXPECT_EQ(actions, row.actions);
    }
}

// refreshFrom copies the fresh record's changed fields into the held card and returns whether
// anything changed. A cover size change alone is neither copied nor reported. A new cover file
// brings its whole group (usn, size, image path). Going from no comment to an empty one counts as
// a change, as does a NaN order.
TEST(CardPanelLogic, RefreshCopiesChangedFieldsWithTheirCounters)
{
    struct Row
    {
        const char *name;
        std::function<void(Card &)> change;
        bool changed;
        std::function<void(const Card &held)> check;
    };
    const Row rows[] = {
        { "nothing", [](Card &) {}, false, [](const Card &held) { EXPECT_EQ(held.usn(), 7); } },
        { "the cover size alone", [](Card &c) { c.setCoverSizeX(QStringLiteral("640")); }, false,
            [](const Card &held) { EXPECT_EQ(held.coverSizeX(), std::nullopt); } },
        { "the cover file copies the group",
            [](Card &c) {
                c.setCoverFile(QStringLiteral("L1"));
                c.setCoverUsn(4);
                c.setCoverSizeX(QStringLiteral("640"));
                c.setCoverImagePath(QStringLiteral("a.png"));
            },
            true,
            [](const Card &held) {
                EXPECT_EQ(held.coverFile(), QStringLiteral("L1"));
                EXPECT_EQ(held.coverUsn(), 4);
                EXPECT_EQ(held.coverSizeX(), QStringLiteral("640"));
                EXPECT_EQ(held.coverImagePath(), QStringLiteral("a.png"));
            } },
        { "comment none to empty", [](Card &c) { c.setComment(QString()); c.setCommentUsn(9); }, true,
            [](const Card &held) {
                EXPECT_EQ(held.comment(), QString());
                EXPECT_EQ(held.commentUsn(), 9);
            } },
        { "a NaN order", [](Card &c) { c.setOrderNew(std::nan("")); }, true, {} },
        { "the files count", [](Card &c) { c.setExistFiles(3); }, true,
            [](const Card &held) { EXPECT_EQ(held.existFiles(), 3); } },
        { "the name with its counter", [](Card &c) { c.setName(QStringLiteral("New")); c.setNameUsn(5); }, true,
            [](const Card &held) {
                EXPECT_EQ(held.name(), QStringLiteral("New"));
                EXPECT_EQ(held.nameUsn(), 5);
                // Set after row.change, so no row can override it.
                EXPECT_EQ(held.usn(), 7); // the upload state is the fresh record's
            } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Card held = card();
        // The held card starts at usn 0 and the fresh one ends at 7. The final check proves usn is
        // taken from the fresh record even when refreshFrom reports no change.
        held.setUsn(0);
        Card fresh = card();
        row.change(fresh);
        fresh.setUsn(7);
        EXPECT_EQ(CardPanelLogic::refreshFrom(held, fresh), row.changed);
        if (row.check)
            row.check(held);
        EXPECT_EQ(held.usn(), 7);
    }
}

TEST(CardPanelLogic, CardLinkIsTheProgramsOwnLink)
{
    EXPECT_EQ(CardPanelLogic::cardLink(QStringLiteral("AB-12")), QStringLiteral("vl://card?{AB-12}"));
}

} // namespace
} // namespace velmora
