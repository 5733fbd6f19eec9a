/*
 * Tests the tag key map, the reaction to a changed creator on tags and markers, the tag list
 * queries, tag lookup from a uid list, colour fallbacks and the subtag walk. Most cases are
 * table-driven: each KeyMapCase is run by test::checkKeyMap against a meta, with a stored row
 * where needed. kServerTag is the base server dictionary, and tagWith derives variants from it.
 * The fixture's calls record requested syncs, so tests can check whether a full sync was asked
 * for.
 */
#include "Core/Records/Marker.h"
#include "Core/Records/Tag.h"

#include "Core/Records/RecordsFixture.h"
#include "support/EventLoop.h"

using namespace velmora;
using test::KeyMapCase;

namespace {

class TagTest : public test::RecordsFixture
{
protected:
    // mine picks the creator address the key map treats as the current user's and sets
    // creatorIsCurrentUser. order and parent fill orderInt and parentUid.
    void addTag(const QString &uid, bool mine, int order = 0, const QVariant &parent = QVariant())
    {
        exec(QStringLiteral("INSERT INTO tags (uid, name, creatorEmail, creatorIsCurrentUser, "
                            "orderInt, parentUid) VALUES "
                            "(?, ?, ?, ?, ?, ?)"),
            { uid, uid, mine ? "me@x.com" : "other@x", mine, order, parent });
    }
    QStringList namesOf(const std::optional<std::vector<Tag>> &tags)
    {
        if (!tags)
            return { QStringLiteral("<none>") };
        QStringList out;
        for (const Tag &t : *tags)
            out << t.uid();
        return out;
    }
};

// Has a colour counter of 3, the same as the stored row in the first test.
const QJsonObject kServerTag { { "usn", "2" }, { "UID", "T1" }, { "Name", "Urgent" },
    { "Order", "1" }, { "EmailCreator", "me@x.com" }, { "BackColor", "#FF0000" },
    { "usn_backcolor", "3" } };

// Changes are applied before removals, so a key in both ends up removed.
QJsonObject tagWith(QJsonObject dic, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        dic.insert(it.key(), it.value());
    for (const QString &key : removed)
        dic.remove(key);
    return dic;
}

} // namespace

TEST_F(TagTest, KeyMapDerivesTheCreatorFlagAndMergesTheColourByItsCounter)
{
    addTag("T1", true);
    exec(
        QStringLiteral("UPDATE tags SET backColor = '#00FF00', backColorUsn = 3 WHERE uid = 'T1'"));
    const QVariantMap stored = row(QStringLiteral("SELECT * FROM tags WHERE uid = 'T1'"))->toMap();
    // Each case gives a name, a result type, a server dictionary, a stored row, expected values,
    // keys that must be absent and whether the mapping must fail. The email differing only in case
    // gives creatorIsCurrentUser "0". A colour counter equal to the stored 3 merges nothing.
    // Counter 1, below 3, sets usn "0" so the tag is sent again.
    const std::vector<KeyMapCase> cases {
        { "insert of an own tag", RESULT_TYPE::INSERT, kServerTag, {},
            { { "creatorEmail", "me@x.com" }, { "creatorIsCurrentUser", "1" },
                { "backColor", "#FF0000" }, { "backColorUsn", "3" } } },
        { "another creator's tag", RESULT_TYPE::INSERT,
            tagWith(kServerTag, { { "EmailCreator", "me@X.com" } }), {},
            { { "creatorIsCurrentUser", "0" } } },
        { "no colour is no fault", RESULT_TYPE::INSERT,
            tagWith(kServerTag, {}, { "BackColor", "usn_backcolor" }), {}, {}, { "backColor" } },
        { "no creator fails", RESULT_TYPE::INSERT, tagWith(kServerTag, {}, { "EmailCreator" }), {}, {},
            {}, true },
        { "newer colour", RESULT_TYPE::UPDATE, tagWith(kServerTag, { { "usn_backcolor", "4" } }),
            stored, { { "backColor", "#FF0000" }, { "backColorUsn", "4" } },
            { "creatorEmail", "creatorIsCurrentUser" } },
        { "equal counter", RESULT_TYPE::UPDATE, kServerTag, stored, {}, { "backColor", "usn" } },
        { "older colour: sent again", RESULT_TYPE::UPDATE,
            tagWith(kServerTag, { { "usn_backcolor", "1" } }), stored, { { "usn", "0" } },
            { "backColor" } },
        { "update without UID fails", RESULT_TYPE::UPDATE, tagWith(kServerTag, {}, { "UID" }), stored,
            {}, {}, true },
        { "upload", RESULT_TYPE::UPLOAD, {}, stored,
            { { "EmailCreator", "me@x.com" }, { "BackColor", "#00FF00" },
                { "usn_backcolor", "3" } },
            { "creatorIsCurrentUser" } },
    };
    queue->sync([&](Database &db) {
        for (const KeyMapCase &c : cases)
            test::checkKeyMap(Tag::meta(), c, &db);
    });
    // None of these cases asks for a sync, and T1 is still stored.
    EXPECT_TRUE(calls.syncs.empty());
    EXPECT_EQ(uids("tags"), QStringList { "T1" });
}

// Tests that a changed creator removes the local row and asks for a full sync, for both tags and
// markers.
TEST_F(TagTest, ANewCreatorRemovesTheRowAndAsksForAFullSync)
{
    struct Case
    {
        const char *name;
        const SDRecord::Meta &meta;
        QString table;
    };
    exec(QStringLiteral(
        "INSERT INTO markers (uid, name, creatorEmail) VALUES ('T1', 'm', 'me@x.com')"));
    addTag("T1", true);
    for (const Case &c :
        { Case { "tag", Tag::meta(), "tags" }, Case { "marker", Marker::meta(), "markers" } }) {
        SCOPED_TRACE(c.name);
        // Cleared per case so each meta's request is checked on its own.
        calls.syncs.clear();
        const QVariantMap stored
            = row(QStringLiteral("SELECT * FROM %1 WHERE uid = 'T1'").arg(c.table))->toMap();
        const QJsonObject dic
            = tagWith(kServerTag, { { "EmailCreator", "new@x" }, { "Uppercase", "0" } });
        queue->sync([&](Database &db) {
            test::checkKeyMap(c.meta,
                { "creator changed", RESULT_TYPE::UPDATE, dic, stored, {},
                    { "creatorIsCurrentUser" } },
                &db);
        });
        EXPECT_EQ(uids(c.table), QStringList());
        // One sync is requested, with the value true.
        EXPECT_EQ(calls.syncs, std::vector<bool> { true });
    }
}

// Tests that tag lists hold only the user's own tags, in order.
TEST_F(TagTest, ListsOfferOnlyOwnTagsInOrder)
{
    addTag("b", true, 2);
    addTag("a", true, 1);
    addTag("z", false, 0);
    addTag("c", true, 1, "a");
    QStringList all;
    for (const Tag &t : Tag::allTags(*queue))
        all << t.uid();
    // Only own tags are listed, so "z" is missing. "a" and "c" share order 1, and "b" at order 2
    // comes last.
    EXPECT_EQ(all, (QStringList { "a", "c", "b" }));
    EXPECT_EQ(Tag::getTagsForMenu(*queue, 2).size(), 2u);
    // A limit of zero or below yields no tags.
    EXPECT_TRUE(Tag::getTagsForMenu(*queue, 0).empty());
    EXPECT_TRUE(Tag::getTagsForMenu(*queue, -1).empty());
    // The tree has two roots, "a" and "b". "c" hangs under its parent "a".
    const auto roots = Tag::allTagsTree(*queue);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->children().size(), 1u);
}

// Tests lookup of tags from a uid list.
TEST_F(TagTest, TagsOfAUidListComeFromTheCacheInListOrder)
{
    EXPECT_EQ(namesOf(Tag::tagsFromTagsUidsStr(std::nullopt)), QStringList { "<none>" });
    // Before any tag exists, even a known-looking uid gives nullopt.
    EXPECT_EQ(namesOf(Tag::tagsFromTagsUidsStr(QStringLiteral("A"))),
        QStringList { "<none>" }); // no tag at all
    addTag("A", true);
    addTag("B", true);
    // Waits until the lookup sees the new rows, since the cache updates asynchronously.
    ASSERT_TRUE(
        test::waitUntil([] { return Tag::tagsFromTagsUidsStr(QStringLiteral("A")).has_value(); }));
    struct Case
    {
        const char *list;
        QStringList expected;
    };
    // ".." separates uids. Duplicates keep their place, unknown uids and empty segments are
    // dropped, and an empty list gives an empty result rather than nullopt.
    for (const Case &c :
        { Case { "", {} }, Case { "A..B..A", { "A", "B", "A" } }, Case { "A..unknown", { "A" } },
            Case { "A....B", { "A", "B" } }, Case { "X' OR '1'='1", {} } }) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(namesOf(Tag::tagsFromTagsUidsStr(QString::fromLatin1(c.list))), c.expected);
    }
}

// Tests colour fallbacks and the coloured tag icon.
TEST_F(TagTest, ColoursFallBackToGreyAndBlack)
{
    Tag plain(QStringLiteral("t"), std::nullopt);
    // Without a colour, the background is mid grey (0.5) and the text is black.
    EXPECT_EQ(plain.backgroundColor(), QColor::fromRgbF(0.5, 0.5, 0.5, 1.0));
    EXPECT_EQ(plain.foregroundColor(), QColor(Qt::black));
    Tag dark(QStringLiteral("t"), QStringLiteral("#000080"));
    EXPECT_EQ(dark.backgroundColor(), QColor(0, 0, 0x80));
    // On the dark blue background, the text turns white.
    EXPECT_EQ(dark.foregroundColor(), QColor(Qt::white));
    const QImage icon = Tag::coloredTagImage(QStringLiteral("#FF0000"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(8, 16), QColor(Qt::red));
    // The icon is filled at (8, 16) and transparent in its corner.
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
    // Grey 0.5 rounds to 128 per channel in the icon.
    EXPECT_EQ(plain.coloredTagImage().pixelColor(8, 16).red(), 128);
}

// Tests the colour change rule and the subtag walk.
TEST_F(TagTest, ChangeRuleOfTheColourAndSubtagWalk)
{
    Tag tag(QStringLiteral("t"), std::nullopt);
    tag.setBackColor(std::nullopt);
    // Setting no colour over no colour leaves the counter at 0.
    EXPECT_EQ(tag.backColorUsn(), 0);
    tag.setBackColor(QStringLiteral("#fff"));
    tag.setBackColor(QStringLiteral("#FFF")); // case counts
    // "#fff" raises the counter to 1, and "#FFF" to 2, because the comparison is case-sensitive.
    EXPECT_EQ(tag.backColorUsn(), 2);
    // These rows make a parent cycle: R's parent is C2, C1's is R, and C2's is C1.
    addTag("R", true, 0, "C2");
    addTag("C1", true, 0, "R");
    addTag("C2", true, 0, "C1");
    Result<QStringList> sub
        = queue->sync([](Database &db) { return Tag::getSubTagsUids(db, { "R" }); });
    ASSERT_TRUE(sub.ok());
    // The walk ends despite the cycle and returns R's descendants without R itself.
    EXPECT_EQ(*sub, (QStringList { "C1", "C2" }));
}
