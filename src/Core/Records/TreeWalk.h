#pragma once

#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace velmora {

class Database;

// The descendants of tree records, level by level, with a visited set: links that form a cycle
// (bad server data) end the walk instead of looping.
//
// Thread: inside the caller's block.
class TreeWalk
{
public:
    // `childSql` selects the uids of the children of the uids bound as a JSON array at "?1"
    // (see SqlJson), with `extraArgs` bound from "?2" on. Answers the descendants of `roots`,
    // children first, each once, never one of the roots.
    static Result<QStringList> descendants(Database &db, const QString &childSql,
        const QStringList &roots, const QVariantList &extraArgs = {});
};

} // namespace velmora
