#include "ViewControllers/Navigator/SDNavCellData.h"

#include <QHash>

#include <functional>

namespace velmora {

QString SDNavCellData::getCellUid() const
{
    if (kind == NavRowKind::User)
        return email;
    return uid.value_or(QString());
}

bool SDNavCellData::isTreeKind(NavRowKind kind)
{
    switch (kind) {
    case NavRowKind::Project:
    case NavRowKind::AvailableProject:
    case NavRowKind::Board:
    case NavRowKind::AvailableBoard:
    case NavRowKind::Tag:
        return true;
    case NavRowKind::Marker:
    case NavRowKind::User:
        return false;
    }
    return false;
}

QString SDNavCellData::iconName() const
{
    switch (kind) {
    case NavRowKind::Project:
    case NavRowKind::AvailableProject:
        if (!creatorIsCurrentUser)
            return QStringLiteral("Project-aviable");
        if (sharedUsers && !sharedUsers->isEmpty())
            return QStringLiteral("Project-shared");
        return QStringLiteral("project-24");
    case NavRowKind::Board:
    case NavRowKind::AvailableBoard:
        return isSharedBoard ? QStringLiteral("sharedBoards") : QStringLiteral("boards_32");
    case NavRowKind::User:
        return QStringLiteral("emp_simple_32");
    case NavRowKind::Tag:
        return QStringLiteral("tag_32");
    case NavRowKind::Marker:
        return QStringLiteral("marker_32");
    }
    return {};
}

std::vector<SDNavCellData> SDNavCellData::treeItemsFlatArr(const std::vector<SDNavCellData> &rows)
{
    const int n = int(rows.size());
    // uid → the last row of that uid.
    QHash<QString, int> byUid;
    byUid.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (rows[size_t(i)].uid)
            byUid.insert(*rows[size_t(i)].uid, i);
    }
    std::vector<std::vector<int>> children(static_cast<size_t>(n));
    std::vector<int> roots;
    for (int i = 0; i < n; ++i) {
        const SDNavCellData &row = rows[size_t(i)];
        const auto parent = row.parentUid ? byUid.constFind(*row.parentUid) : byUid.constEnd();
        if (parent != byUid.constEnd())
            children[size_t(*parent)].push_back(i);
        else
            roots.push_back(i);
    }
    // Every row has at most one parent, so what hangs under a root is a tree: rows in a ring of
    // parent uids hang under each other and are never reached.
    std::vector<SDNavCellData> out;
    out.reserve(size_t(n));
    std::function<void(int, int)> walk = [&](int index, int level) {
        SDNavCellData row = rows[size_t(index)];
        row.level = level;
        row.hasChildren = !children[size_t(index)].empty();
        const bool open = !row.collapsed;
        out.push_back(std::move(row));
        if (!open)
            return;
        for (int child : children[size_t(index)])
            walk(child, level + 1);
    };
    for (int root : roots)
        walk(root, 0);
    return out;
}

} // namespace velmora
