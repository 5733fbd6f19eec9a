/*
 * Reads the marker, tag and project tables into hashes keyed by uid and looks up each row's
 * decorations there. It also derives a row's shown title, its colours and its chips from values
 * the row already holds; the chips are made lazily.
 */
#include "ViewControllers/TaskList/TaskListRow.h"

#include "Controls/Palette.h"
#include "Core/Database/Database.h"
#include "Core/Log/Log.h"
#include "Core/Records/LoginList.h"
#include "ViewControllers/TaskList/TaskListRowBuilder.h"

namespace velmora {

namespace {

template <typename T>
QHash<QString, T> readTable(Database &db)
{
    QHash<QString, T> out;
    const QString table = T::meta().databaseTableName();
    // Every record of the table is read; a failed read is logged and gives an empty hash.
    Result<std::vector<T>> rows = T::fetchAll(db, QStringLiteral("select * from ") + table);
    if (!rows.ok()) {
        VLOG_W(table + QStringLiteral(" not read for the task list: ") + rows.error().detail);
        return out;
    }
    for (T &record : *rows) {
        // The uid is copied before the record is moved into the hash; when two records share a
        // uid, the one read last is kept.
        const QString uid = record.uid();
        out.insert(uid, std::move(record));
    }
    return out;
}

} // namespace

TaskListDecorations TaskListDecorations::read(Database &db)
{
    TaskListDecorations d;
    d.markers = readTable<Marker>(db);
    d.tags = readTable<Tag>(db);
    d.projects = readTable<Project>(db);
    return d;
}

const Marker *TaskListDecorations::marker(const std::optional<QString> &uid) const
{
    if (!uid)
        return nullptr;
    const auto it = markers.constFind(*uid);
    // The returned pointer stays valid only while the hash is not changed.
    return it == markers.constEnd() ? nullptr : &*it;
}

const Project *TaskListDecorations::project(const std::optional<QString> &uid) const
{
    if (!uid)
        return nullptr;
    const auto it = projects.constFind(*uid);
    return it == projects.constEnd() ? nullptr : &*it;
}

std::vector<const Tag *> TaskListDecorations::tagsOf(const std::optional<QString> &tagUidsStr) const
{
    std::vector<const Tag *> out;
    if (!tagUidsStr)
        return out;
    // Uids that are not in the table are skipped; the rest keep the order of the list.
    for (const QString &uid : LoginList::split(*tagUidsStr)) {
        const auto it = tags.constFind(uid);
        if (it != tags.constEnd())
            out.push_back(&*it);
    }
    return out;
}

const std::vector<TaskListTag> &TaskListRow::chips() const
{
    // Built on the first call and cached in the mutable member; later calls return the same
    // vector.
    if (!m_chips)
        m_chips = TaskListRowBuilder::generateTags(*this);
    return *m_chips;
}

QString TaskListRow::displayTitle() const
{
    return uppercaseTitle ? item.name.toUpper() : item.name;
}

QColor TaskListRow::tileColor() const
{
    return markerBackground.value_or(Palette::backgroundTaskListCell());
}

QColor TaskListRow::titleColor() const
{
    // Without a marker the title has a fixed colour and is not dimmed for a finished task.
    if (!markerText)
        return QColor(0x1F, 0x1F, 0x24);
    QColor c = *markerText;
    if (finishedLook)
        c.setAlphaF(0.5f);
    return c;
}

} // namespace velmora
