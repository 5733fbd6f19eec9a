/*
 * Walks a tree breadth-first by running the caller's child query once per level, with all of that
 * level's uids at once.
 */
#include "Core/Records/TreeWalk.h"

#include "Core/Database/Database.h"
#include "Core/Records/SqlJson.h"

#include <QSet>

namespace velmora {

Result<QStringList> TreeWalk::descendants(
    Database &db, const QString &childSql, const QStringList &roots, const QVariantList &extraArgs)
{
    // Roots are marked visited before the walk starts, so a link back to a root is dropped and no
    // root appears in the answer.
    QSet<QString> visited(roots.begin(), roots.end());
    QStringList all;
    QStringList level = roots;
    while (!level.isEmpty()) {
        QVariantList args { SqlJson::array(level) };
        args += extraArgs;
        Result<QStringList> children = db.fetchStrings(childSql, args);
        // A failed query ends the walk with its error, and the uids found so far are not returned.
        if (!children.ok())
            return children.error();
        level.clear();
        for (const QString &uid : *children) {
            if (visited.contains(uid))
                continue;
            visited.insert(uid);
            level << uid;
        }
        // Example: for roots [A], where A has children B and C, and B has children A and D, the
        // answer is B, C, D. It takes three queries, and the last one returns nothing.
        all += level;
    }
    return all;
}

} // namespace velmora
