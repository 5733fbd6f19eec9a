/*
 * Runs the navigator's delete actions for projects, tags, markers and boards. Each one first
 * re-reads the row's creatorIsCurrentUser flag through the database queue. ownerCheck turns that
 * read into an Outcome: an error gives Failed, a zero or invalid flag gives NotAllowed, and
 * otherwise deletion goes ahead. Projects and boards are then removed by their record classes.
 * Tags and markers are removed here in one transaction that inserts their uids into the removal
 * tables before deleting the rows.
 */
#include "ViewControllers/Navigator/NavigatorDeletion.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/Board.h"
#include "Core/Records/Project.h"
#include "Core/Records/SqlJson.h"
#include "Core/Records/Tag.h"

namespace velmora {

namespace {

// Whether the user created the row: read in the operation itself, whatever the menu offered.
Result<bool> createdByUser(DbQueue &queue, const QString &table, const QString &uid)
{
    // sync blocks until the queue runs the block and hands back its result.
    return queue.sync([&](Database &db) -> Result<bool> {
        Result<QVariant> v = db.fetchValue(
            QStringLiteral("select creatorIsCurrentUser from %1 where uid = ?").arg(table), { uid });
        if (!v.ok())
            return v.error();
        // A null or missing value counts as not created by the user.
        return v.value().isValid() && v.value().toLongLong() != 0;
    });
}

// Outcome::Deleted here only means the deletion may proceed. Each caller goes on only on that
// value and returns any other outcome as is.
NavigatorDeletion::Outcome ownerCheck(DbQueue &queue, const QString &table, const QString &uid)
{
    const Result<bool> own = createdByUser(queue, table, uid);
    if (!own.ok()) {
        VLOG_E(QStringLiteral("%1 %2 not deleted: %3").arg(table, uid, own.error().detail));
        return NavigatorDeletion::Outcome::Failed;
    }
    return own.value() ? NavigatorDeletion::Outcome::Deleted : NavigatorDeletion::Outcome::NotAllowed;
}

} // namespace

NavigatorDeletion::Outcome NavigatorDeletion::deleteProject(
    DbQueue &queue, const DataFolder &folder, const QString &uid)
{
    // The table name is inserted into the SQL text, so only fixed literals are passed in.
    if (const Outcome own = ownerCheck(queue, QStringLiteral("projects"), uid); own != Outcome::Deleted)
        return own;
    // The record class reports success as a bool, so any failure there becomes Failed.
    return Project::removeProjectAndOtherData(queue, uid, folder) ? Outcome::Deleted : Outcome::Failed;
}

NavigatorDeletion::Outcome NavigatorDeletion::deleteTag(DbQueue &queue, const QString &uid)
{
    if (const Outcome own = ownerCheck(queue, QStringLiteral("tags"), uid); own != Outcome::Deleted)
        return own;
    const Result<void> done = queue.inTransaction([&](Database &db) -> Result<void> {
        // The whole subtree, not only the direct children: a grandchild would be left with a
        // parent that no longer exists.
        Result<QStringList> below = Tag::getSubTagsUids(db, { uid });
        if (!below.ok())
            return below.error();
        // All uids travel as one JSON array bound to a single parameter, and SqlJson::inList
        // provides the matching "in" clause. For example, a tag with one child and one grandchild
        // yields a three-element array.
        const QString all = SqlJson::array(QStringList { uid } + below.value());
        const QString in = QStringLiteral(" uid in ") + SqlJson::inList();
        // Both statements repeat the creatorIsCurrentUser filter. Descendant tags created by
        // others are therefore neither recorded in TagRem nor deleted, and TagRem lists exactly
        // the rows removed.
        if (Result<void> r = db.execute(QStringLiteral("insert into TagRem (uid) select uid from "
                                                       "tags where creatorIsCurrentUser = 1 and")
                    + in,
                { all });
            !r.ok())
            return r;
        return db.execute(
            QStringLiteral("delete from tags where creatorIsCurrentUser = 1 and") + in, { all });
    });
    if (!done.ok()) {
        VLOG_E(QStringLiteral("tag %1 not deleted: %2").arg(uid, done.error().detail));
        return Outcome::Failed;
    }
    return Outcome::Deleted;
}

NavigatorDeletion::Outcome NavigatorDeletion::deleteMarker(DbQueue &queue, const QString &uid)
{
    if (const Outcome own = ownerCheck(queue, QStringLiteral("markers"), uid); own != Outcome::Deleted)
        return own;
    const Result<void> done = queue.inTransaction([&](Database &db) -> Result<void> {
        // The removal row is written before the delete, since afterwards the select would find
        // nothing to copy.
        if (Result<void> r = db.execute(QStringLiteral("insert into MarkerRem (uid) select uid from "
                                                       "markers where uid = ? and "
                                                       "creatorIsCurrentUser = 1"),
                { uid });
            !r.ok())
            return r;
        return db.execute(
            QStringLiteral("delete from markers where uid = ? and creatorIsCurrentUser = 1"), { uid });
    });
    if (!done.ok()) {
        VLOG_E(QStringLiteral("marker %1 not deleted: %2").arg(uid, done.error().detail));
        return Outcome::Failed;
    }
    return Outcome::Deleted;
}

NavigatorDeletion::Outcome NavigatorDeletion::deleteBoard(
    DbQueue &queue, const DataFolder &folder, const QString &uid)
{
    if (const Outcome own = ownerCheck(queue, QStringLiteral("boards"), uid); own != Outcome::Deleted)
        return own;
    // The board's own deletion writes its removal rows and handles the sub-boards' data.
    if (!Board::deleteBoard(queue, uid, folder)) {
        VLOG_E(QStringLiteral("Fail board remove"));
        return Outcome::Failed;
    }
    return Outcome::Deleted;
}

// Deletes every Employees row with this email, without an ownership check.
Result<void> NavigatorDeletion::removeEmployeeRow(DbQueue &queue, const QString &email)
{
    return queue.sync([&](Database &db) {
        return db.execute(QStringLiteral("delete from Employees where email = ?"), { email });
    });
}

} // namespace velmora
