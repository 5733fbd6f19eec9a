#include "Core/Localization/SDLoc2.h"

#include "Core/Localization/SDLoc.h"
#include "LanguageTree.h"
#include "support/SourcePath.h"
#include "support/TempDir.h"

#include <QFile>
#include <QSet>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString str(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// "name<TAB>key" per line from the published list of interface text properties; "#" starts a
// comment line.
std::vector<std::pair<QString, QString>> publishedProperties()
{
    QFile file(test::sourceDir(__FILE__) + QStringLiteral("/interface_text_properties.tsv"));
    std::vector<std::pair<QString, QString>> rows;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return rows;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 2) {
            ADD_FAILURE() << "bad line: " << line.toStdString();
            continue;
        }
        rows.emplace_back(fields[0], fields[1]);
    }
    return rows;
}

// Keys that differ from their name only in letter case; 70 of them.
int mixedCaseCount()
{
    int count = 0;
    for (int i = 0; i < SDLoc::entryCount(); ++i)
        count += SDLoc::entries()[i].name != SDLoc::entries()[i].key;
    return count;
}

TEST(SDLoc, AccessorNamesAreTheirKeysInUpperCase)
{
    // 580 published keys, then the screens' texts: the task list's refusals and failures (9),
    // the navigator's (10), the task panel's placeholder, refusals and failures (8), the chat's
    // (18), the card panel's (1), the start-up's and the sync's (6), the database's failure
    // reasons (5), the shared edit's missing record and failed write (2), the planner's
    // refusals (2), the main menu's (11), the sign-in's warning and the network failures'
    // reasons (10), the edits kept after a refusal (14), the help window's log e-mail, its
    // failure, the support form missing from a build and refused by the site (4), the board's
    // read that will be made again (1), the picture chooser's title, filter and refusal (3), the
    // failed language restart (1), the overdue chip of one task (1), the repair's refused and
    // nothing-unsent sentences and the account still being loaded (3), the quit's question about
    // edits still refused (2), the account deletion under way and its failure (2), the repair's
    // sentences for a kept file whose changes could not be read (2), the account name not saved
    // and kept (2), the repair asked of the next start: its question, two answers and the failed
    // restart (4), the quit's question about writes still pending, its Wait, the count of unnamed
    // changes, the next launch's note of what a quit could not store and the deletion awaited at
    // quit (5), the pick list whose read failed (1), the deletion the server kept: one by name,
    // a name in a list, several (3), the
    // sign-out's question about edits refused or pending and its answer, and the sign-in's note
    // that the previous account's data is still being removed, the sign-out's note that it sends
    // what the server has not been sent yet, its question about what is still not sent and the
    // answer to stay (7), the advice for a database that
    // cannot be opened (6), the repair's sentence for a kept file that is gone (1), the keys
    // typed into a box still being read that could not go in (2), another account's sign-in
    // over unsent changes: its question counted or not, its answer, its note while they are
    // sent, the unnamed previous account, and a wipe mark that cannot go (6), the repair under
    // way: its window's heading and line, and a repair put off to the next start (3), the small
    // window a waiting quit or sign-out shows (2), the sign-out's question about what a
    // refused password kept from being sent and its answer (2), the repair's sentence for
    // changes carried with characters that could not be read (1), the sign-out's questions about
    // changes it cannot count, with the password refused or not (2), another account's
    // sign-in's question about edits refused or pending, its answer and its small window (4),
    // the small windows of a sign-out counting what is not sent and of a deleted account whose
    // data could not be removed yet (2), and the chats of a task and of a card being read, named
    // where keys typed into them could not go in (2).
    const int entries = 580 + 9 + 10 + 8 + 18 + 1 + 6 + 5 + 2 + 2 + 11 + 10 + 14 + 4 + 1 + 3 + 1 + 1
        + 3 + 2 + 2 + 2 + 2 + 4 + 5 + 1 + 3 + 7 + 6 + 1 + 2 + 6 + 3 + 2 + 2 + 1 + 2 + 4 + 2 + 2;
    ASSERT_EQ(SDLoc::entryCount(), entries);
    QSet<QString> names;
    QSet<QString> keys;
    for (int i = 0; i < SDLoc::entryCount(); ++i) {
        const SDLoc::Entry &e = SDLoc::entries()[i];
        SCOPED_TRACE(std::string(e.name));
        EXPECT_EQ(str(e.key).toUpper(), str(e.name));
        names.insert(str(e.name));
        keys.insert(str(e.key));
    }
    EXPECT_EQ(names.size(), entries);
    EXPECT_EQ(keys.size(), entries);
    EXPECT_EQ(mixedCaseCount(), 70);
}

TEST(SDLoc2, PropertiesAreTheBoundKeysInDeclarationOrder)
{
    const QStringList &names = SDLoc2::propertyNames();
    ASSERT_EQ(names.size(), 570);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 570);

    // Only code reads these four; interface descriptions have no property for them.
    for (const char *codeOnly : { "STR_ACCOUNT_AND_LICENSE", "STR_POPULAR",
             "STR_STARTVIEW_4V_LABEL", "STR_VERY_POPULAR" }) {
        EXPECT_FALSE(names.contains(QString::fromLatin1(codeOnly))) << codeOnly;
        EXPECT_TRUE(SDLoc2::keyForProperty(QString::fromLatin1(codeOnly)).isEmpty());
    }
    // The published list, written out by hand: every property in its place, reading its key.
    const std::vector<std::pair<QString, QString>> published = publishedProperties();
    ASSERT_EQ(published.size(), 570u);
    for (qsizetype i = 0; i < qsizetype(published.size()); ++i) {
        const auto &[name, key] = published[size_t(i)];
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(names.value(i), name) << "declaration place " << i;
        EXPECT_EQ(SDLoc2::keyForProperty(name), key);
    }
    // Code reads the same keys through SDLoc: each bound entry there is a property here.
    for (int i = 0; i < SDLoc::entryCount(); ++i) {
        const SDLoc::Entry &e = SDLoc::entries()[i];
        EXPECT_EQ(names.contains(str(e.name)), e.bound) << e.name;
    }

    // Declaration order is the byte order of the keys (digits < capitals < "_" < small
    // letters), except for seven properties that keep their published places.
    const QSet<QString> keptInPlace = { "STR_ABOUT_VL", "STR_ACCOUNT_EDITING",
        "STR_ACCOUNT_DELETE_TITLE", "STR_DATE_DISTANCE_TITLE", "STR_WORK_TIME", "STR_WAS_DELETED",
        "STR_OUT_FROM_PROJECT" };
    QByteArray previous;
    for (const QString &name : names) {
        if (keptInPlace.contains(name))
            continue;
        const QByteArray key = SDLoc2::keyForProperty(name).toLatin1();
        EXPECT_LT(previous, key) << "out of order: " << name.toStdString();
        previous = key;
    }

    const auto follows = [&names](const char *first, std::initializer_list<const char *> next) {
        qsizetype at = names.indexOf(QString::fromLatin1(first));
        ASSERT_GE(at, 0) << first;
        for (const char *n : next)
            EXPECT_EQ(names.value(++at), QString::fromLatin1(n)) << "after " << first;
    };
    follows("CANCEL",
        { "DONE", "PHOTOS", "STR_ABOUT_BLUE_MARKER", "STR_ABOUT_VL", "STR_ABOUT_RED_MARKER" });
    follows("STR_ACCESS_TO",
        { "STR_ACCOUNT_EDITING", "STR_ACCOUNT_DELETE_TITLE", "STR_ACCOUNT_DELETE_MESSAGE",
            "STR_DATE_DISTANCE_TITLE", "STR_ADDING_TASKS" });
    follows("STR_AVAILABLE_TO_ME", { "STR_ATTENTION", "STR_BACK" });
    follows(
        "STR_CARD_DATE_CREATE", { "STR_WORK_TIME", "STR_WAS_DELETED", "STR_CARD_FAIL_ARCHIVE" });
    follows("STR_CLOSE", { "STR_CLOUD_SAVE" });
    follows("STR_CUT", { "STR_COULD_NOT_SEND_EMAIL", "STR_COULD_NOT_SEND_EMAIL_MSG", "STR_DATE" });
    follows("STR_INVITE_ACCEPT", { "STR_INVITE_CANCEL" });
    follows("STR_MY_TASKS",
        { "STR_MASTERASSIGNTEXT", "STR_MASTERASSIGNTITLE", "STR_MASTERASSIGNMENT" });
    follows("STR_MASTERSKIPINVITE", { "STR_MASTERSTART" });
    follows("STR_NO_REPEAT", { "STR_NEW_MESSAGE", "STR_NEXT_TASK", "STR_OK" });
    follows("STR_ORDERS_FROM_ME", { "STR_OUT_FROM_PROJECT", "STR_OUT_FROM_BOARD", "STR_OVERDUE" });
    follows("STR_POSTPONE_THE_DATE", { "STR_PREVIEW_TASK" });
    follows("STR_SYSTEM_LANGUAGE", { "STR_SELECT_ALL", "STR_SYNC_SERVER_ERROR", "STR_TAG" });
    EXPECT_EQ(names.first(), QStringLiteral("CANCEL"));
    EXPECT_EQ(names.last(), QStringLiteral("STR_INVITATION_SENT"));
    EXPECT_EQ(names.at(names.size() - 2), QStringLiteral("STR_YOU_HAVE_UNREAD_TASKS"));
}

TEST(SDLoc2, NamesAreNotKeys)
{
    EXPECT_EQ(SDLoc2::keyForProperty(QStringLiteral("CANCEL")), QStringLiteral("Cancel"));
    EXPECT_EQ(SDLoc2::keyForProperty(QStringLiteral("STR_MASTERHELLO")), "STR_MasterHello");
    EXPECT_EQ(SDLoc2::keyForProperty(QStringLiteral("STR_INVITATION_SENT")), "STR_invitation_sent");
    for (const char *notAName : { "Cancel", "STR_Attention", "STR_End_of_the_list", "cancel", "" })
        EXPECT_TRUE(SDLoc2::keyForProperty(QString::fromLatin1(notAName)).isEmpty()) << notAName;
}

class SDLoc2Lookup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        // The system's fallback has texts for every key used below, so a property that shows
        // its key proves the loaded table was asked and the fallback was not.
        test::writeTable(m_root, QStringLiteral("en"),
            { { "Cancel", "Fallback cancel" }, { "STR_CLOSE", "Fallback close" },
                { "STR_Attention", "Fallback attention" }, { "Done", "Fallback done" } });
        test::writeTable(m_root, QStringLiteral("xa"),
            { { "CANCEL", "upper-case entry" }, { "STR_CLOSE", "" },
                { "STR_invitation_sent", "Sent!" }, { "STR_INVITATION_SENT", "wrong entry" } });
        test::writeTableFile(m_root, QStringLiteral("xb.lproj"), "/* empty */");
        test::writeTable(m_root, QStringLiteral("xc"), { { "STR_CLOSE", "Close it" } });
    }

    test::TempDir m_dir;
    QString m_root;
    test::StoredLocale m_stored;
};

TEST_F(SDLoc2Lookup, EveryReadAppliesTheLookupRuleToTheKey)
{
    test::SharedRuntimeScope scope(m_root, { QStringLiteral("en") }, m_stored);
    const SDLoc2 loc;

    // No table chosen: the system fallback, by the property's key.
    EXPECT_EQ(loc.CANCEL(), QStringLiteral("Fallback cancel"));
    EXPECT_EQ(loc.STR_ATTENTION(), QStringLiteral("Fallback attention"));
    EXPECT_EQ(loc.STR_WORK_TIME(), QStringLiteral("STR_WORK_TIME"));

    SDLocalization::setCurrentLocale(QStringLiteral("xa"));
    EXPECT_EQ(loc.CANCEL(), QStringLiteral("Cancel")) << "only \"CANCEL\" is in the table";
    EXPECT_EQ(loc.STR_CLOSE(), QString()) << "an empty text is a text";
    EXPECT_FALSE(loc.STR_CLOSE().isNull());
    EXPECT_EQ(loc.STR_INVITATION_SENT(), QStringLiteral("Sent!"));
    EXPECT_EQ(loc.STR_ATTENTION(), QStringLiteral("STR_Attention"));
    EXPECT_EQ(loc.STR_END_OF_THE_LIST(), QStringLiteral("STR_End_of_the_list"));

    SDLocalization::setCurrentLocale(QStringLiteral("xb"));
    EXPECT_EQ(loc.DONE(), QStringLiteral("Done"));
    EXPECT_EQ(loc.STR_ATTENTION(), QStringLiteral("STR_Attention"));
    EXPECT_EQ(loc.STR_CLOSE(), QStringLiteral("STR_CLOSE"));

    SDLocalization::setCurrentLocale(QStringLiteral("xc"));
    EXPECT_EQ(loc.STR_CLOSE(), QStringLiteral("Close it")) << "the replaced table is read";
}

TEST_F(SDLoc2Lookup, ReadByNameMatchesTheMemberAndWritesAreDropped)
{
    test::SharedRuntimeScope scope(m_root, { QStringLiteral("en") }, m_stored);
    SDLocalization::setCurrentLocale(QStringLiteral("xc"));
    SDLoc2 loc;
    const SDLoc2 other;

    loc.setSTR_CLOSE(QStringLiteral("written"));
    loc.setCANCEL(QString());
    EXPECT_EQ(loc.STR_CLOSE(), QStringLiteral("Close it"));
    EXPECT_TRUE(loc.setValue(QStringLiteral("STR_CLOSE"), QStringLiteral("written")));
    EXPECT_FALSE(loc.setValue(QStringLiteral("Cancel"), QStringLiteral("written")));
    EXPECT_EQ(loc.value(QStringLiteral("STR_CLOSE")), QStringLiteral("Close it"));

    for (const QString &name : SDLoc2::propertyNames()) {
        EXPECT_EQ(loc.value(name), other.value(name)) << name.toStdString();
        EXPECT_FALSE(loc.value(name).isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(loc.value(QStringLiteral("CANCEL")), loc.CANCEL());
    EXPECT_EQ(loc.value(QStringLiteral("STR_MASTERHELLO")), QStringLiteral("STR_MasterHello"));
    EXPECT_TRUE(loc.value(QStringLiteral("Cancel")).isEmpty()) << "a key is not a property name";
    EXPECT_TRUE(loc.value(QStringLiteral("STR_POPULAR")).isEmpty());
}

} // namespace
