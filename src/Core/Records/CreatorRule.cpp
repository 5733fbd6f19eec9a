/*
 * Keeps the creatorIsCurrentUser flag of a mapped record in step with the signed-in user. When a
 * server update names a different creator, the local row is deleted and a full sync is started to
 * bring it back.
 */
#include "Core/Records/CreatorRule.h"

#include "Core/Database/Database.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Utils/Utils.h"

namespace velmora {

void CreatorRule::deriveCreatorIsCurrentUser(QVariantMap &resDic, const QString &creatorColumn)
{
    const QVariant creator = resDic.value(creatorColumn);
    // An absent or NULL creator is not text, so no flag is written and the result stays without
    // it.
    if (creator.typeId() != QMetaType::QString)
        return;
    const std::optional<QString> me = RecordHooks::currentUserEmail();
    resDic.insert(QStringLiteral("creatorIsCurrentUser"),
        me && *me == creator.toString() ? QStringLiteral("1") : QStringLiteral("0"));
}

Result<void> CreatorRule::applyCreatorChange(Database *db, const ServerRecord *inDic,
    const Row *inRow, const QString &table, const QString &creatorColumn)
{
    if (!inDic || !inRow || !db)
        return Error::invalid(
            QStringLiteral("%1: the creator rule needs the server object, the row and the database")
                .arg(table));
    const Result<QString> serverCreator
        = Utils::getString(*inDic, QStringLiteral("EmailCreator"));
    if (!serverCreator.ok())
        return serverCreator.error();
    const Result<QString> uid = Utils::getString(*inDic, QStringLiteral("UID"));
    if (!uid.ok())
        return uid.error();
    // When the creator is unchanged, nothing is deleted and no sync is started.
    if (inRow->text(creatorColumn) == *serverCreator)
        return {};
    // The delete must succeed before the sync is asked for, so that the sync inserts the row again
    // with its new creator.
    if (Result<void> r
        = db->execute(QStringLiteral("delete from %1 where uid = ?").arg(table), { *uid });
        !r.ok())
        return r;
    VLOG_I(QStringLiteral("%1 %2 changed its creator; it comes back with the full sync")
               .arg(table, *uid));
    RecordHooks::startSync(true);
    return {};
}

} // namespace velmora
