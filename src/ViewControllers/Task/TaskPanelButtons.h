#pragma once

#include "ViewControllers/Task/TagsItemsTaskMVC.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class SDTaskPropertiesData;

// What the property buttons show of other records, looked up by the caller (the task cache's
// users, the marker and tag caches, the term text of the interface language), so the rules
// below are tested without those.
struct TaskButtonLookups
{
    struct MarkerLook
    {
        QString name;
        QColor colour;
    };
    struct TagLook
    {
        QString uid;
        QString name;
        QColor colour;
    };

    // The display title of a cached user; none when the cache does not know the login.
    std::function<std::optional<QString>(const QString &login)> userTitle;
    // The marker of a uid; none for an absent or unknown uid.
    std::function<std::optional<MarkerLook>(const std::optional<QString> &uid)> marker;
    // The known tags of a ".."-joined uid list, in the list's order.
    std::function<std::vector<TagLook>(const std::optional<QString> &uids)> tags;
    // The text of a term; empty for none.
    std::function<QString(const std::optional<QDateTime> &begin,
        const std::optional<QDateTime> &end)>
        termString;
};

// The rules of the panel's property buttons: the default table, which buttons a shown task
// gets by the user's role and the task's values, the row of the multi-selection, and the rows
// of the "more" menu.
//
// GUI thread (the table's captions are read in the interface language when it is made).
class TaskPanelButtons
{
public:
    TaskPanelButtons() = delete;

    // The fourteen default buttons (no `customer`), each without a value, uid "error".
    static BaseTags makeBaseTags();

    // The buttons of one shown task, in order: check list (empty list, author), performer
    // group, members or share, date, recurrence, project, marker, tags, focus, more. Writes the
    // values into the table's entries it lists; tags and members are copies.
    static std::vector<TagsItemsTaskMVCPtr> forTask(const BaseTags &baseTags,
        const SDTaskPropertiesData &task, bool checkListEmpty, const TaskButtonLookups &lookups);

    // The multi-selection row: status, performer, share, date, project, marker, tags, focus,
    // delete; with a task of another author among them only status, date and focus. Every entry
    // taken shows its default caption.
    static std::vector<TagsItemsTaskMVCPtr> forSelection(
        const BaseTags &baseTags, bool otherAuthor);

    enum class MenuCommand { copyTaskLink, removeTask };
    struct MenuRow
    {
        QString title;
        QString icon; // empty: none
        std::optional<MenuCommand> command;
        bool enabled = true;
    };
    // The "more" menu: the creation-date heading and date (disabled), copy the link, and for
    // the author delete.
    static std::vector<MenuRow> menuRows(const SDTaskPropertiesData &task);

    // "dd.MM.yyyy, HH:mm" of the creation time read in UTC, in the interface locale.
    static QString creationDate(const QDateTime &createTime, const QString &localeName);
    // "vl://planning?{" + uid + "}".
    static QString taskLink(const QString &taskUid);
};

} // namespace velmora
