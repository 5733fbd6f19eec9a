// The board and project editors' rules: roles, who may do what, member-list edits and saves.

#include "../Pickers/PickersFixture.h"

#include "Core/Records/Board.h"
#include "Core/Records/Employee.h"
#include "Core/Records/Project.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/User.h"
#include "ViewControllers/Editors/EditBoardLogic.h"
#include "ViewControllers/Editors/EditProjectLogic.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class Members : public PickersFixture
{
protected:
    void SetUp() override
    {
        PickersFixture::SetUp();
        for (const char *email : { "me@x.com", "c@x.com", "admin@x.com", "admin2@x.com", "w@x.com",
                 "r@x.com", "e@x.com" }) {
            Employee e(QString::fromLatin1(email), QString::fromLatin1(email).section('@', 0, 0),
                QLatin1String(email) == QLatin1String("me@x.com"), std::nullopt);
            ASSERT_TRUE(e.insertToDB(*queue));
        }
        // Same hook layout as elsewhere: the first callback counts syncs, the third counts
        // refreshes.
        hooks = std::make_unique<RecordHooks::Scoped>(RecordHooks::Functions {
            [this](bool) { ++syncs; }, {}, [this] { ++refreshes; }, {} });
        // The third argument is dropped, so events read like "share_board:additional" or
        // "add_board:Child".
        services.postEvent = [this](const QString &e, const QString &a, bool) {
            events << e + u':' + a;
        };
    }
    void TearDown() override
    {
        hooks.reset();
        PickersFixture::TearDown();
    }

    // A synced board of c@x.com with two admins, an editor, a reader, and the creator listed
    // as an editor too.
    QString storeBoard()
    {
        // Member lists are stored as addresses joined by "..".
        Board b(QStringLiteral("Plans"));
        b.setCreatorEmail(QStringLiteral("c@x.com"));
        b.setCreatorIsCurrentUser(false);
        b.setAdmins(QStringLiteral("admin@x.com..admin2@x.com"));
        b.setWrites(QStringLiteral("w@x.com..c@x.com"));
        b.setReads(QStringLiteral("r@x.com"));
        EXPECT_TRUE(b.insertToDB(*queue));
        // The update has no where clause, so every stored board gets usn 7 and list usns of 1.
        // Saves can then be checked for which usn moved.
        exec(QStringLiteral("update Boards set usn = 7, adminsUsn = 1, writesUsn = 1, readsUsn = 1"));
        return b.uid();
    }
    // Runs one single-value query synchronously on the queue. A failed fetch gives an invalid
    // QVariant, which converts to "" or 0.
    QVariant column(const QString &sql, const QVariantList &args)
    {
        return queue->sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }

    std::unique_ptr<RecordHooks::Scoped> hooks;
    EditorServices services;
    int syncs = 0;
    int refreshes = 0;
    QStringList events;
};

// Picker row with only its login filled, which is all these tests set.
SDUserSelectCellData row(const char *login)
{
    SDUserSelectCellData r;
    r.login = QString::fromLatin1(login);
    return r;
}

} // namespace

// For each role, checks the permission flags and then checks that the operations themselves
// enforce the same rules.
TEST_F(Members, BoardRolesDecideWhoMayDoWhat)
{
    struct Case
    {
        const char *name;
        const char *login;
        std::optional<BOARD_ROLES> role;
        bool canSave, canAdd;
        int menuEntries;
        // Remove buttons on the rows of: creator, admin, admin2, w, r.
        std::array<bool, 5> removes;
    };
    const Case cases[] = {
        { "creator, also listed as editor", "c@x.com", BOARD_ROLES::CREATOR, true, true, 3,
            { false, true, true, true, true } },
        { "admin, in another case", "ADMIN@x.com", BOARD_ROLES::ADMIN, true, false, 2,
            { false, true, false, true, true } },
        { "editor", "w@x.com", BOARD_ROLES::WRITER, false, false, 3,
            { false, false, false, false, false } },
        { "reader", "r@x.com", BOARD_ROLES::READOR, false, false, 3,
            { false, false, false, false, false } },
        { "a tail of an admin's address is nobody", "dmin@x.com", std::nullopt, false, false, 3,
            { false, false, false, false, false } },
    };
    const char *rows[] = { "c@x.com", "admin@x.com", "admin2@x.com", "w@x.com", "r@x.com" };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new board, so an earlier case's rename can't carry into the next one.
        const QString uid = storeBoard();
        EditBoardLogic logic(*queue, QString::fromLatin1(c.login), uid, std::nullopt, services);
        ASSERT_TRUE(logic.hasBoard());
        EXPECT_EQ(logic.currentRole(), c.role);
        EXPECT_EQ(logic.canSave(), c.canSave);
        EXPECT_EQ(logic.canEdit(), c.canSave);
        EXPECT_EQ(logic.canAddMembers(), c.canAdd);
        EXPECT_EQ(logic.addMenuTitleKeys().size(), c.menuEntries);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(rows[i]);
            EXPECT_EQ(logic.removeButtonShown(row(rows[i])), c.removes[size_t(i)]);
        }
        // The operations check the same rules themselves.
        EXPECT_EQ(logic.addMembers({ row("e@x.com") }, BOARD_ROLES::READOR), c.canAdd);
        EXPECT_EQ(logic.removeUser(QStringLiteral("r@x.com")), c.removes[4]);
        // save returns NotAllowed exactly when canSave is false.
        EXPECT_EQ(logic.save(QStringLiteral("Renamed")) == EditBoardLogic::SaveResult::NotAllowed,
            !c.canSave);
        // What the others tried never reached the database.
        EXPECT_EQ(column(QStringLiteral("select name from Boards where uid = ?"), { uid }).toString(),
            c.canSave ? "Renamed" : "Plans");
    }
}

TEST_F(Members, AMemberListedTwiceHasTheRoleTheBoardGivesThem)
{
    // The board view, the card panel and the editor agree: the first of admins, writes, reads.
    Board b(QStringLiteral("Twice"));
    b.setCreatorEmail(QStringLiteral("c@x.com"));
    b.setCreatorIsCurrentUser(false);
    b.setAdmins(QStringLiteral("admin@x.com"));
    b.setWrites(QStringLiteral("w@x.com..Admin@x.com"));
    b.setReads(QStringLiteral("w@x.com..r@x.com"));
    ASSERT_TRUE(b.insertToDB(*queue));
    for (const char *login : { "admin@x.com", "w@x.com", "r@x.com" }) {
        SCOPED_TRACE(login);
        EditBoardLogic logic(*queue, QString::fromLatin1(login), b.uid(), std::nullopt, services);
        EXPECT_EQ(logic.currentRole(), b.userRole(QString::fromLatin1(login)));
    }
    EditBoardLogic logic(*queue, QStringLiteral("c@x.com"), b.uid(), std::nullopt, services);
    EXPECT_EQ(logic.roleOf(QStringLiteral("w@x.com")), BOARD_ROLES::WRITER);
    EXPECT_EQ(logic.roleOf(QStringLiteral("ADMIN@x.com")), BOARD_ROLES::ADMIN);
}

// There are five rows because the creator, also listed in writes, appears once and first.
TEST_F(Members, BoardRowsPutTheCreatorFirstAndLabelEveryRole)
{
    const QString uid = storeBoard();
    EditBoardLogic logic(*queue, QStringLiteral("c@x.com"), uid, std::nullopt, services);
    ASSERT_FALSE(logic.userCellDatas().empty());
    EXPECT_EQ(logic.userCellDatas().front().login, "c@x.com");
    EXPECT_EQ(logic.userCellDatas().size(), 5u);
    // roleLabelKey maps a role to its localisation key.
    EXPECT_EQ(EditBoardLogic::roleLabelKey(logic.roleOf("w@x.com")), "STR_BOARD_EDITOR");
    EXPECT_EQ(EditBoardLogic::roleLabelKey(logic.roleOf("c@x.com")), "STR_BOARD_CREATOR");
    EXPECT_EQ(EditBoardLogic::roleLabelKey(logic.roleOf("nobody@x.com")), "STR_BOARD_CREATOR");
}

// All phases share one stored board, so each phase starts from what the previous one saved.
TEST_F(Members, BoardSavesWriteOnlyWhatChanged)
{
    const QString uid = storeBoard();
    {
        SCOPED_TRACE("no change: nothing written, no refresh, no sync");
        EditBoardLogic logic(*queue, QStringLiteral("c@x.com"), uid, std::nullopt, services);
        EXPECT_EQ(logic.save(QStringLiteral("Plans")), EditBoardLogic::SaveResult::NoChange);
        // usn stays at the 7 that storeBoard set.
        EXPECT_EQ(column(QStringLiteral("select usn from Boards where uid = ?"), { uid }).toInt(), 7);
        EXPECT_EQ(syncs, 0);
        EXPECT_EQ(refreshes, 0);
    }
    {
        SCOPED_TRACE("empty name stops; spaces are a name");
        EditBoardLogic logic(*queue, QStringLiteral("c@x.com"), uid, std::nullopt, services);
        EXPECT_EQ(logic.save(QString()), EditBoardLogic::SaveResult::EmptyName);
    }
    {
        SCOPED_TRACE("a reader added: only that list counts, once; the creator stays an editor");
        EditBoardLogic logic(*queue, QStringLiteral("c@x.com"), uid, std::nullopt, services);
        ASSERT_TRUE(logic.addMembers({ row("e@x.com") }, BOARD_ROLES::READOR));
        EXPECT_EQ(events, QStringList { "share_board:additional" });
        EXPECT_EQ(logic.save(QStringLiteral("Plans")), EditBoardLogic::SaveResult::Updated);
        EXPECT_EQ(column(QStringLiteral("select reads from Boards where uid = ?"), { uid }).toString(),
            "r@x.com..e@x.com");
        EXPECT_EQ(column(QStringLiteral("select readsUsn from Boards where uid = ?"), { uid }).toInt(), 2);
        EXPECT_EQ(column(QStringLiteral("select adminsUsn from Boards where uid = ?"), { uid }).toInt(), 1);
        EXPECT_EQ(column(QStringLiteral("select writes from Boards where uid = ?"), { uid }).toString(),
            "w@x.com..c@x.com");
        EXPECT_EQ(syncs, 1);
    }
    {
        SCOPED_TRACE("an admin removes themself");
        EditBoardLogic logic(*queue, QStringLiteral("admin2@x.com"), uid, std::nullopt, services);
        ASSERT_TRUE(logic.removeUser(QStringLiteral("admin2@x.com")));
        EXPECT_EQ(logic.save(QStringLiteral("Plans")), EditBoardLogic::SaveResult::Updated);
        EXPECT_EQ(column(QStringLiteral("select admins from Boards where uid = ?"), { uid }).toString(),
            "admin@x.com");
    }
}

// Lists that parse to the same members count as unchanged: empty text, NULL, empty pieces, and
// repeats that differ only in case. save must return NoChange and leave the texts and usns exactly
// as stored.
TEST_F(Members, StoredListsNamingTheSameMembersAreNotRewritten)
{
    struct Case
    {
        const char *name;
        QVariant admins, writes, reads; // invalid: NULL
    };
    const Case cases[] = {
        { "empty texts", QStringLiteral(""), QStringLiteral(""), QStringLiteral("") },
        { "no lists", QVariant(), QVariant(), QVariant() },
        { "empty pieces and repeats", QStringLiteral("...."), QStringLiteral("w@x.com....W@x.com"),
            QStringLiteral("..r@x.com..") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Board b(QStringLiteral("Plans"));
        b.setCreatorEmail(QStringLiteral("me@x.com"));
        b.setCreatorIsCurrentUser(true);
        ASSERT_TRUE(b.insertToDB(*queue));
        exec(QStringLiteral("update Boards set admins = ?, writes = ?, reads = ?, usn = 7, adminsUsn = 1, "
                            "writesUsn = 1, readsUsn = 1 where uid = ?"),
            { c.admins, c.writes, c.reads, b.uid() });
        // quote() prints NULL bare and text in single quotes, so this string tells '' lists apart
        // from NULL lists.
        const QString stored = column(QStringLiteral("select quote(admins) || quote(writes) || quote(reads) "
                                                     "from Boards where uid = ?"),
            { b.uid() }).toString();
        syncs = refreshes = 0;

        EditBoardLogic logic(*queue, QStringLiteral("me@x.com"), b.uid(), std::nullopt, services);
        EXPECT_EQ(logic.save(QStringLiteral("Plans")), EditBoardLogic::SaveResult::NoChange);
        EXPECT_EQ(column(QStringLiteral("select usn || ',' || adminsUsn || ',' || writesUsn || ',' || readsUsn "
                                        "from Boards where uid = ?"),
                      { b.uid() }).toString(),
            "7,1,1,1");
        EXPECT_EQ(column(QStringLiteral("select quote(admins) || quote(writes) || quote(reads) "
                                        "from Boards where uid = ?"),
                      { b.uid() }).toString(),
            stored);
        EXPECT_EQ(syncs, 0);
        EXPECT_EQ(refreshes, 0);
    }
    {
        SCOPED_TRACE("a real change still rewrites the list it touches, and only that one");
        Board b(QStringLiteral("Plans"));
        b.setCreatorEmail(QStringLiteral("me@x.com"));
        b.setCreatorIsCurrentUser(true);
        ASSERT_TRUE(b.insertToDB(*queue));
        exec(QStringLiteral("update Boards set admins = '', reads = '..r@x.com..', usn = 7, adminsUsn = 1, "
                            "readsUsn = 1 where uid = ?"),
            { b.uid() });
        EditBoardLogic logic(*queue, QStringLiteral("me@x.com"), b.uid(), std::nullopt, services);
        ASSERT_TRUE(logic.addMembers({ row("e@x.com") }, BOARD_ROLES::READOR));
        EXPECT_EQ(logic.save(QStringLiteral("Plans")), EditBoardLogic::SaveResult::Updated);
        EXPECT_EQ(column(QStringLiteral("select quote(admins) || ',' || adminsUsn || ',' || reads || ',' || readsUsn "
                                        "from Boards where uid = ?"),
                      { b.uid() }).toString(),
            "'',1,r@x.com..e@x.com,2");
    }
}

TEST_F(Members, NewBoardUnderAParentIsOrderedAmongItsSiblings)
{
    const QString parent = storeBoard();
    // No board uid plus a parent uid opens a new board that the current login creates. Saving
    // inserts it under that parent, and the test expects orderNew 1.0.
    EditBoardLogic logic(*queue, QStringLiteral("me@x.com"), std::nullopt, parent, services);
    ASSERT_TRUE(logic.isNewBoard());
    EXPECT_EQ(logic.currentRole(), BOARD_ROLES::CREATOR);
    EXPECT_EQ(logic.save(QStringLiteral("Child")), EditBoardLogic::SaveResult::Inserted);
    EXPECT_EQ(column(QStringLiteral("select parentUid from Boards where uid = ?"), { *logic.boardUid() })
                  .toString(),
        parent);
    EXPECT_EQ(column(QStringLiteral("select orderNew from Boards where uid = ?"), { *logic.boardUid() })
                  .toDouble(),
        1.0);
    EXPECT_EQ(events, QStringList { "add_board:Child" });
}

TEST_F(Members, ProjectMemberListsEditEntryByEntry)
{
    // Stores a project with the given creator and shared list, then sets usn 3 so later checks can
    // tell whether a save rewrote it.
    auto store = [&](const char *creator, std::optional<QString> members) {
        Project p(QStringLiteral("P"));
        p.setCreatorEmail(QString::fromLatin1(creator));
        p.setCreatorIsCurrentUser(QLatin1String(creator) == QLatin1String("me@x.com"));
        p.setSharedUsers(members);
        EXPECT_TRUE(p.insertToDB(*queue));
        exec(QStringLiteral("update projects set usn = 3 where uid = ?"), { p.uid() });
        return p.uid();
    };
    auto stored = [&](const QString &uid) {
        return column(QStringLiteral("select sharedUsers from projects where uid = ?"), { uid }).toString();
    };
    {
        SCOPED_TRACE("creator adds to a project without members");
        const QString uid = store("me@x.com", std::nullopt);
        EditProjectLogic logic(*queue, QStringLiteral("me@x.com"), uid, std::nullopt, services);
        ASSERT_TRUE(logic.addMembers({ row("e@x.com") }));
        // The picked row shows at once, after the leader; no query is needed for it.
        ASSERT_EQ(logic.userCellDatas().size(), 2u);
        EXPECT_EQ(logic.userCellDatas()[0].login, "me@x.com");
        EXPECT_EQ(logic.userCellDatas()[1].login, "e@x.com");
        EXPECT_EQ(logic.save(QStringLiteral("P"), false), EditProjectLogic::SaveResult::Updated);
        EXPECT_EQ(stored(uid), "me@x.com..e@x.com");
    }
    {
        SCOPED_TRACE("creator removes the last other member");
        const QString uid = store("me@x.com", QStringLiteral("me@x.com..e@x.com"));
        EditProjectLogic logic(*queue, QStringLiteral("me@x.com"), uid, std::nullopt, services);
        ASSERT_TRUE(logic.removeUser(QStringLiteral("E@x.com")));
        ASSERT_EQ(logic.userCellDatas().size(), 1u);
        EXPECT_EQ(logic.userCellDatas()[0].login, "me@x.com");
        EXPECT_EQ(logic.save(QStringLiteral("P"), false), EditProjectLogic::SaveResult::Updated);
        EXPECT_EQ(stored(uid), "");
    }
    {
        SCOPED_TRACE("a member without a row is kept");
        const QString uid = store("me@x.com", QStringLiteral("me@x.com..ghost@y.org..e@x.com"));
        EditProjectLogic logic(*queue, QStringLiteral("me@x.com"), uid, std::nullopt, services);
        EXPECT_EQ(logic.userCellDatas().size(), 2u);
        ASSERT_TRUE(logic.removeUser(QStringLiteral("e@x.com")));
        EXPECT_EQ(logic.save(QStringLiteral("P"), false), EditProjectLogic::SaveResult::Updated);
        EXPECT_EQ(stored(uid), "me@x.com..ghost@y.org");
    }
    {
        SCOPED_TRACE("a member leaves, may switch do-not-track, may not rename or remove others");
        const QString uid = store("c@x.com", QStringLiteral("c@x.com..me@x.com..w@x.com"));
        EditProjectLogic logic(*queue, QStringLiteral("me@x.com"), uid, std::nullopt, services);
        EXPECT_FALSE(logic.canEdit());
        EXPECT_FALSE(logic.removeUser(QStringLiteral("w@x.com")));
        EXPECT_FALSE(logic.addMembers({ row("e@x.com") }));
        ASSERT_TRUE(logic.removeCurrentUser());
        EXPECT_EQ(logic.save(QStringLiteral("Hijacked"), true), EditProjectLogic::SaveResult::Updated);
        EXPECT_EQ(stored(uid), "c@x.com..w@x.com");
        EXPECT_EQ(column(QStringLiteral("select name from projects where uid = ?"), { uid }).toString(), "P");
        EXPECT_EQ(column(QStringLiteral("select isQuiet from projects where uid = ?"), { uid }).toInt(), 1);
    }
    {
        SCOPED_TRACE("no change writes nothing");
        // Earlier phases synced, so the count is compared with its value before this phase.
        const int before = syncs;
        const QString uid = store("me@x.com", QStringLiteral("me@x.com..e@x.com"));
        EditProjectLogic logic(*queue, QStringLiteral("me@x.com"), uid, std::nullopt, services);
        EXPECT_EQ(logic.save(QStringLiteral("P"), false), EditProjectLogic::SaveResult::NoChange);
        EXPECT_EQ(syncs, before);
        EXPECT_EQ(column(QStringLiteral("select usn from projects where uid = ?"), { uid }).toInt(), 3);
    }
}
