/*
 * Builds the task panel's property buttons from one table of default entries. makeBaseTags makes
 * an entry per kind; forTask and forSelection pick entries from that table by the user's role and
 * the task's values, write values into the picked entries in place, and copy an entry once per
 * member or tag chip. Data from the caches arrives only through the TaskButtonLookups functions,
 * so an unset function behaves like a lookup that found nothing. menuRows, creationDate and
 * taskLink build the "more" menu's rows and the copied link.
 */
#include "ViewControllers/Task/TaskPanelButtons.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Records/LoginList.h"
#include "Core/Task/SDTaskPropertiesData.h"
#include "ViewControllers/Task/TaskPanelConstants.h"

#include <QLocale>
#include <QTimeZone>

namespace velmora {

namespace {

using A = TaskPanelAction;
using K = TagsProperty;
namespace C = TaskPanelConstants;

// A null caption key gives an empty caption, as for the "more" button. Every entry starts with the
// uid "error", which member and tag chips later overwrite with a login or tag uid.
TagsItemsTaskMVCPtr entry(const char *captionKey, const char *icon, std::optional<A> selector,
    std::optional<A> multi, std::optional<A> remove, QColor background = Qt::white,
    std::optional<QColor> iconTint = std::nullopt)
{
    return std::make_shared<TagsItemsTaskMVC>(captionKey ? SDLocalization::text(captionKey) : QString(),
        std::nullopt, TagIcon { QString::fromLatin1(icon), iconTint }, std::nullopt, selector,
        remove, QStringLiteral("error"), false, background, true, multi);
}

// The entry of a kind, or null when the table has none.
TagsItemsTaskMVCPtr take(const BaseTags &baseTags, TagsProperty kind)
{
    const auto it = baseTags.find(kind);
    return it == baseTags.end() ? nullptr : it->second;
}

// Dropping null items means a kind missing from the table simply leaves no button, with no error.
void append(std::vector<TagsItemsTaskMVCPtr> &list, const TagsItemsTaskMVCPtr &item)
{
    if (item)
        list.push_back(item);
}

// The entry shown without a value.
TagsItemsTaskMVCPtr plain(const BaseTags &baseTags, TagsProperty kind)
{
    // This edits the shared table entry itself, not a copy, so the cleared bold flag stays on that
    // entry for later calls with the same table.
    TagsItemsTaskMVCPtr item = take(baseTags, kind);
    if (item)
        item->boldFont = false;
    return item;
}

} // namespace

// Status has no single-task action, only the multi-selection one, so it is only useful in
// forSelection. The delete entry uses the same action for its click and its multi slot.
BaseTags TaskPanelButtons::makeBaseTags()
{
    BaseTags t;
    t[K::status] = entry("STR_STATUS", "status_0-32", std::nullopt, A::statusMultiSelected,
        std::nullopt);
    t[K::performer] = entry("STR_ASSIGN_TO", "new_emp_simple_32", A::performerDidSelected,
        A::performerMultiDidSelected, A::performerRemove, C::linkColour());
    t[K::takePerform] = entry("STR_TAKE_TO_PERFORM", "takeToPerform", A::takeToPerform,
        std::nullopt, std::nullopt, C::takeToPerformFill());
    t[K::reasign] = entry("STR_ASSIGN_TO_OTHER", "resetPerformer", A::newReassignClicked,
        std::nullopt, std::nullopt, C::takeToPerformFill());
    t[K::sharedAccess] = entry("STR_ACCESS", "access", A::sharedAccessDidClicked,
        A::sharedAccessMultiDidClicked, A::sharedRemove);
    t[K::date] = entry("STR_TASK_SELECT_DATE", "clock_32", A::termDidSelect,
        A::termMultiDidSelect, A::termRemove);
    t[K::addCheckList] = entry("STR_CREATE_CHECKLIST", "checkList", A::addCheckListAction,
        std::nullopt, std::nullopt);
    t[K::repeats] = entry("STR_REPEAT", "repeat_32", A::repeatsDidSelected, std::nullopt,
        A::repeatRemove);
    t[K::project] = entry("STR_PROJECT", "project_32", A::projectSelected,
        A::projectMultiSelected, A::projectRemove, Qt::white, C::projectOrange());
    t[K::color] = entry("STR_MARKER", "marker_32", A::markerClicked, A::markerMultiClicked,
        A::markersRemove);
    t[K::tags] = entry("STR_TAG", "tag_32", A::tagDidSelected, A::tagMultiDidSelected,
        A::tagsRemove);
    // The focus button's cross toggles, as its click does.
    t[K::focus] = entry("STR_FOCUS", "focus-gray", A::focusDidClicked, A::focusMultiDidClicked,
        A::focusDidClicked);
    t[K::other] = entry(nullptr, "otherItemIconVertical", A::showMenu, std::nullopt,
        std::nullopt);
    t[K::multiRemove] = entry("STR_DELETE", "removeTaskIcon", A::removeTaskMultiMenuFunc,
        A::removeTaskMultiMenuFunc, std::nullopt);
    return t;
}

// Entries come from the shared table and are changed in place, so the table passed in must not be
// used by another list at the same time. The author, performer and authorOrPerformer flags decide
// which empty default buttons appear.
std::vector<TagsItemsTaskMVCPtr> TaskPanelButtons::forTask(const BaseTags &baseTags,
    const SDTaskPropertiesData &task, bool checkListEmpty, const TaskButtonLookups &lookups)
{
    std::vector<TagsItemsTaskMVCPtr> list;
    const bool author = task.customerIsCurrentUser();
    const bool performer = task.performerIsCurrentUser();
    const bool authorOrPerformer = task.needAddTaskTag();

    // The add-check-list button appears only for the task's author and only while the list is
    // empty.
    if (checkListEmpty && author)
        append(list, take(baseTags, K::addCheckList));

    // Performer group.
    if (task.existPerformer()) {
        // Cases: a performer other than the user gets the performer button with its name in green.
        // A user who performs but did not author the task gets reassign. An author who performs it
        // gets no button in this group.
        if (!performer) {
            if (TagsItemsTaskMVCPtr item = take(baseTags, K::performer)) {
                item->title = task.performerTitle().value_or(QString());
                item->image = TagIcon { QStringLiteral("new_emp_simple_32"), C::valueGreen() };
                item->boldFont = true;
                list.push_back(item);
            }
        } else if (!author) {
            append(list, take(baseTags, K::reasign));
        }
    } else if (author) {
        // Without a performer, the author gets the empty performer button unless the task is a
        // note, and anyone else gets take-to-perform.
        if (task.status() != TASK_STATUS::NOTE)
            append(list, plain(baseTags, K::performer));
    } else {
        append(list, take(baseTags, K::takePerform));
    }

    // Members with access, or the share button.
    const QString shared = task.sharedAccess().value_or(QString());
    if (!shared.isEmpty()) {
        if (TagsItemsTaskMVCPtr templ = take(baseTags, K::sharedAccess)) {
            // Each login becomes its own copy of the share template, keyed by its login. Empty
            // logins and logins the lookup does not know are skipped. A shared list of only
            // unknown logins therefore shows neither chips nor the empty share button.
            for (const QString &login : LoginList::split(shared)) {
                if (login.isEmpty())
                    continue;
                const std::optional<QString> title
                    = lookups.userTitle ? lookups.userTitle(login) : std::nullopt;
                if (!title)
                    continue;
                TagsItemsTaskMVCPtr chip = templ->copy();
                chip->title = *title;
                chip->uid = login;
                chip->boldFont = true;
                list.push_back(chip);
            }
        }
    } else if (authorOrPerformer) {
        append(list, plain(baseTags, K::sharedAccess));
    }

    // Date: the performer's term, else the author's.
    QString term = lookups.termString ? lookups.termString(task.termBegin(), task.termEnd())
                                      : QString();
    // The author's term is only a fallback. It is asked for when the performer's term gives empty
    // text, and never when termString is unset.
    if (term.isEmpty() && lookups.termString)
        term = lookups.termString(task.customerTermBegin(), task.customerTermEnd());
    const bool hasTerm = !term.isEmpty();
    if (hasTerm) {
        if (TagsItemsTaskMVCPtr item = take(baseTags, K::date)) {
            item->title = term;
            item->image = TagIcon { QStringLiteral("clock_32"), C::valueGreen() };
            item->boldFont = true;
            list.push_back(item);
        }
    } else if (authorOrPerformer) {
        append(list, plain(baseTags, K::date));
    }

    // Recurrence: only with a term.
    const std::optional<QString> series = author && hasTerm ? task.seriesString() : std::nullopt;
    if (series) {
        if (TagsItemsTaskMVCPtr item = take(baseTags, K::repeats)) {
            item->title = *series;
            item->image = TagIcon { QStringLiteral("repeat_32"), C::recurrenceBlue() };
            item->boldFont = true;
            list.push_back(item);
        }
    } else if (hasTerm && authorOrPerformer) {
        append(list, plain(baseTags, K::repeats));
    }

    // Project (its picture stays the default).
    if (task.projectName()) {
        if (TagsItemsTaskMVCPtr item = take(baseTags, K::project)) {
            item->title = *task.projectName();
            item->boldFont = true;
            list.push_back(item);
        }
    } else if (authorOrPerformer) {
        append(list, plain(baseTags, K::project));
    }

    // Marker.
    const std::optional<TaskButtonLookups::MarkerLook> marker
        = lookups.marker ? lookups.marker(task.markerUid()) : std::nullopt;
    if (marker) {
        if (TagsItemsTaskMVCPtr item = take(baseTags, K::color)) {
            item->title = marker->name;
            item->image = TagIcon { QStringLiteral("marker_32"), marker->colour };
            item->boldFont = true;
            list.push_back(item);
        }
    } else if (authorOrPerformer) {
        append(list, plain(baseTags, K::color));
    }

    // Tags, one chip each.
    const std::vector<TaskButtonLookups::TagLook> tags
        = task.tagUidsStr() && lookups.tags ? lookups.tags(task.tagUidsStr())
                                            : std::vector<TaskButtonLookups::TagLook>();
    if (!tags.empty()) {
        if (TagsItemsTaskMVCPtr templ = take(baseTags, K::tags)) {
            for (const TaskButtonLookups::TagLook &tag : tags) {
                TagsItemsTaskMVCPtr chip = templ->copy();
                chip->title = tag.name;
                chip->image = TagIcon { QStringLiteral("tag_32"), tag.colour };
                chip->uid = tag.uid;
                chip->boldFont = true;
                list.push_back(chip);
            }
        }
    } else if (authorOrPerformer) {
        append(list, plain(baseTags, K::tags));
    }

    // Focus, for everybody.
    if (TagsItemsTaskMVCPtr item = take(baseTags, K::focus)) {
        if (task.isFocused()) {
            item->title = SDLocalization::text("STR_BADGE_TYPE_FOCUS");
            item->image = TagIcon { QStringLiteral("focus-active"), std::nullopt };
            item->boldFont = true;
        } else {
            item->boldFont = false;
        }
        list.push_back(item);
    }

    // The "more" button always comes last when the table has it.
    append(list, take(baseTags, K::other));
    return list;
}

// When otherAuthor is true, the list is status, date and focus: three entries. Otherwise it has
// all nine, ending with delete. Every entry except status and delete goes through plain and loses
// its bold.
std::vector<TagsItemsTaskMVCPtr> TaskPanelButtons::forSelection(
    const BaseTags &baseTags, bool otherAuthor)
{
    std::vector<TagsItemsTaskMVCPtr> list;
    append(list, take(baseTags, K::status));
    if (!otherAuthor) {
        append(list, plain(baseTags, K::performer));
        append(list, plain(baseTags, K::sharedAccess));
    }
    append(list, plain(baseTags, K::date));
    if (!otherAuthor) {
        append(list, plain(baseTags, K::project));
        append(list, plain(baseTags, K::color));
        append(list, plain(baseTags, K::tags));
    }
    append(list, plain(baseTags, K::focus));
    if (!otherAuthor)
        append(list, take(baseTags, K::multiRemove));
    return list;
}

std::vector<TaskPanelButtons::MenuRow> TaskPanelButtons::menuRows(
    const SDTaskPropertiesData &task)
{
    std::vector<MenuRow> rows;
    // The two date rows have no command and are disabled, so they act as a heading and a value.
    // Only copy-link and delete can be chosen.
    rows.push_back({ SDLocalization::text("STR_TASK_CREATION_DATE"), QString(), std::nullopt, false });
    rows.push_back({ creationDate(task.createTime(), SDLocalization::currentLocale()),
        QStringLiteral("clock_32"), std::nullopt, false });
    rows.push_back(
        { SDLocalization::text("STR_COPY_TASK_LINK"), QStringLiteral("copyLink"), MenuCommand::copyTaskLink, true });
    // Delete is offered only when the task reports canEdit.
    if (task.canEdit())
        rows.push_back(
            { SDLocalization::text("STR_DELETE"), QStringLiteral("removeTaskIcon"), MenuCommand::removeTask, true });
    return rows;
}

QString TaskPanelButtons::creationDate(const QDateTime &createTime, const QString &localeName)
{
    // An invalid time gives empty text rather than a formatted placeholder.
    if (!createTime.isValid())
        return QString();
    const QLocale locale(localeName);
    // The time is converted to UTC before formatting, so the shown hour does not follow the
    // machine's time zone.
    return locale.toString(createTime.toTimeZone(QTimeZone::utc()),
        QStringLiteral("dd.MM.yyyy, HH:mm"));
}

QString TaskPanelButtons::taskLink(const QString &taskUid)
{
    return QStringLiteral("vl://planning?{") + taskUid + QLatin1Char('}');
}

} // namespace velmora
