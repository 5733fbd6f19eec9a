/*
 * Checks how TaskPanelButtons turns one task record into the panel's row of property buttons, and
 * the smaller rules around them: the default button table, the "more" menu, date and link text,
 * button sizes and picker popover heights. The fixture writes each case's columns as a real Tasks
 * row and reads it back with SDTaskPropertiesData::fetch, so the rules see stored values. Lookups
 * of other records come from fixed lambdas rather than the database. describe then maps every
 * produced button back to its entry in the default table, so each expectation reads as a short
 * list of kinds and values.
 */
#include "TaskPanelFixture.h"

#include "Controls/MSDCustomTextField.h"
#include "Core/Localization/SDLoc.h"
#include "ViewControllers/Task/NSCollectionItemTagInTaskMVC.h"
#include "ViewControllers/Task/TaskPanelButtons.h"

#include <QFont>

namespace velmora::test {
namespace {

// The property-button rules on records read from the database, with the lookups of other
// records given by the test.
class TaskPanelButtonsModel : public TaskPanelFixture
{
protected:
    // Inserts the row, finds its id by uid and fetches it through the queue. A fetch that finds
    // nothing is recorded as a test failure.
    SDTaskPropertiesData record(const QString &uid, const QVariantMap &columns)
    {
        insertTask(uid, columns);
        const qint64 id = value(QStringLiteral("select id from Tasks where uid = ?"), { uid }).toLongLong();
        std::optional<SDTaskPropertiesData> r = SDTaskPropertiesData::fetch(*queue, id);
        EXPECT_TRUE(r);
        return std::move(*r);
    }

    TaskButtonLookups lookups() const
    {
        TaskButtonLookups l;
        l.userTitle = [](const QString &login) -> std::optional<QString> {
            if (login == QLatin1String("other@x.test"))
                return QStringLiteral("Olga");
            if (login == QLatin1String("me@x.test"))
                return QStringLiteral("Me");
            return std::nullopt;
        };
        // Only the marker uid "red" resolves. Any other uid, and a missing one, yields no marker
        // look.
        l.marker = [](const std::optional<QString> &uid) -> std::optional<TaskButtonLookups::MarkerLook> {
            if (uid == QStringLiteral("red"))
                return TaskButtonLookups::MarkerLook { QStringLiteral("Urgent"), Qt::red };
            return std::nullopt;
        };
        // Splits the stored list on ".." and keeps only uids that start with 'T'. For example,
        // "T1..T2..T3" gives three blue looks titled "tag T1", "tag T2" and "tag T3".
        l.tags = [](const std::optional<QString> &uids) {
            std::vector<TaskButtonLookups::TagLook> looks;
            for (const QString &uid : uids.value_or(QString()).split(QStringLiteral("..")))
                if (uid.startsWith(QLatin1Char('T')))
                    looks.push_back({ uid, QStringLiteral("tag ") + uid, Qt::blue });
            return looks;
        };
        // The text is empty unless both ends exist, and otherwise shows only the begin as "d.M". A
        // term from 7 March to 7 March 23:59:59 therefore reads "7.3".
        l.termString = [](const std::optional<QDateTime> &begin, const std::optional<QDateTime> &end) {
            if (!begin || !end)
                return QString();
            return begin->toString(QStringLiteral("d.M"));
        };
        return l;
    }

    // Each button as "kind" (default) or "kind=title" (a value), kinds named by their captions.
    QStringList describe(const BaseTags &base, const std::vector<TagsItemsTaskMVCPtr> &items)
    {
        // The caption used for each kind in the expectations, with one entry for each of the 14
        // kinds in the default table.
        static const std::map<TagsProperty, QString> names {
            { TagsProperty::status, "status" }, { TagsProperty::performer, "performer" },
            { TagsProperty::takePerform, "take" }, { TagsProperty::reasign, "reassign" },
            { TagsProperty::sharedAccess, "share" }, { TagsProperty::date, "date" },
            { TagsProperty::addCheckList, "checklist" }, { TagsProperty::repeats, "repeat" },
            { TagsProperty::project, "project" }, { TagsProperty::color, "marker" },
            { TagsProperty::tags, "tags" }, { TagsProperty::focus, "focus" },
            { TagsProperty::other, "more" }, { TagsProperty::multiRemove, "delete" },
        };
        QStringList out;
        for (const TagsItemsTaskMVCPtr &item : items) {
            QString kind = QStringLiteral("?");
            // Every base entry is compared and the last match wins. A button that matches no
            // default keeps "?", which would make the comparison fail visibly.
            for (const auto &[property, entry] : base)
                if (entry->defaultTitle() == item->defaultTitle()
                    && entry->defaultImage() == item->defaultImage())
                    kind = names.at(property);
            // A bold button carries a value, so its caption follows "=". Plain buttons show only
            // their kind.
            out << (item->boldFont ? kind + QLatin1Char('=') + item->caption() : kind);
        }
        return out;
    }
};

// One row of the role table: the trace name, the columns to override, the check-list flag passed
// to forTask and the expected buttons in order.
struct ButtonCase
{
    const char *name;
    QVariantMap task;
    bool checkListEmpty;
    QStringList buttons;
};

TEST_F(TaskPanelButtonsModel, EachRoleSeesItsButtonsInOrder)
{
    // The current user is the author and a colleague performs, because performerIsCurrentUser is 0
    // and existPerformer is 1.
    const QVariantMap colleague { { QStringLiteral("performerEmail"), QStringLiteral("other@x.test") },
        { QStringLiteral("existPerformer"), 1 }, { QStringLiteral("performerIsCurrentUser"), 0 } };
    // Another user is the author. The case built on this map shows the performer's view of someone
    // else's task.
    const QVariantMap performerOfForeign { { QStringLiteral("customerEmail"), QStringLiteral("other@x.test") },
        { QStringLiteral("customerIsCurrentUser"), 0 }, { QStringLiteral("existPerformer"), 1 } };
    // Another user is both author and performer e-mail, and existPerformer is 0, so the task
    // counts as unassigned and the current user only looks on.
    const QVariantMap onlooker { { QStringLiteral("customerEmail"), QStringLiteral("other@x.test") },
        { QStringLiteral("customerIsCurrentUser"), 0 }, { QStringLiteral("performerEmail"), QStringLiteral("other@x.test") },
        { QStringLiteral("existPerformer"), 0 }, { QStringLiteral("performerIsCurrentUser"), 0 } };
    // A whole-day term on 7 March UTC, which the term lookup renders as "7.3".
    const QVariantMap term { { QStringLiteral("termBegin"), utcAt(2024, 3, 7) },
        { QStringLiteral("termEnd"), utcAt(2024, 3, 7, 23, 59, 59) } };
    // A weekly series on Fridays, every week.
    const QVariantMap weekly { { QStringLiteral("seriesType"), 2 }, { QStringLiteral("seriesWeekFri"), 1 },
        { QStringLiteral("seriesWeekCount"), 1 } };
    auto merge = [](std::initializer_list<QVariantMap> maps) {
        QVariantMap out;
        for (const QVariantMap &m : maps)
            for (auto it = m.begin(); it != m.end(); ++it)
                out.insert(it.key(), it.value());
        return out;
    };
    // Across these rows, "checklist" appears only when the author's list is empty, and "repeat"
    // appears only when the record has a term of its own or of the author. Unknown members are
    // dropped, and with none left the share button disappears.
    const std::vector<ButtonCase> cases = {
        { "author, a note without performer or term", { { QStringLiteral("status"), 3 } }, true,
            { "checklist", "share", "date", "project", "marker", "tags", "focus", "more" } },
        { "author without performer", {}, true,
            { "checklist", "performer", "share", "date", "project", "marker", "tags", "focus", "more" } },
        { "author with a check list and a colleague", colleague, false,
            { "performer=Olga Other", "share", "date", "project", "marker", "tags", "focus", "more" } },
        { "performer: reassign, and recurrence without value", merge({ performerOfForeign, term, weekly }), true,
            { "reassign", "share", "date=7.3", "repeat", "project", "marker", "tags", "focus", "more" } },
        { "onlooker of an unassigned task: values, take, focus, more",
            merge({ onlooker, { { QStringLiteral("markerUid"), QStringLiteral("red") } } }), true,
            { "take", "marker=Urgent", "focus", "more" } },
        { "onlooker of a performed task: the performer chip",
            merge({ performerOfForeign, { { QStringLiteral("performerEmail"), QStringLiteral("third@x.test") },
                                            { QStringLiteral("performerIsCurrentUser"), 0 } } }),
            true, { "performer=Theo Third", "focus", "more" } },
        { "author: the author's term when the performer has none",
            merge({ colleague, { { QStringLiteral("customerTermBegin"), utcAt(2024, 3, 9) },
                                   { QStringLiteral("customerTermEnd"), utcAt(2024, 3, 9, 23, 59, 59) } } }),
            false, { "performer=Olga Other", "share", "date=9.3", "repeat", "project", "marker", "tags", "focus", "more" } },
        { "members the cache knows become chips, unknown ones none",
            { { QStringLiteral("sharedAccess"), QStringLiteral("ghost@x.test..other@x.test") } }, false,
            { "performer", "share=Olga", "date", "project", "marker", "tags", "focus", "more" } },
        { "members all unknown: no share button at all",
            { { QStringLiteral("sharedAccess"), QStringLiteral("ghost@x.test") } }, false,
            { "performer", "date", "project", "marker", "tags", "focus", "more" } },
        { "three tags, focus, a recurring task of the author", merge({ term, weekly,
            { { QStringLiteral("tagUidsStr"), QStringLiteral("T1..T2..T3") }, { QStringLiteral("isFocused"), 1 } } }),
            false,
            { "performer", "share", "date=7.3", "repeat=?", "project", "marker", "tags=tag T1", "tags=tag T2",
                "tags=tag T3", "focus=" + SDLoc::STR_BADGE_TYPE_FOCUS(), "more" } },
    };
    // Gives every case its own uid (b1, b2, and so on), so the inserted rows never collide.
    int n = 0;
    for (const ButtonCase &row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh default table for each case, so every case starts from unchanged default items.
        const BaseTags base = TaskPanelButtons::makeBaseTags();
        const SDTaskPropertiesData task = record(QStringLiteral("b%1").arg(++n), row.task);
        QStringList got = describe(base, TaskPanelButtons::forTask(base, task, row.checkListEmpty, lookups()));
        QStringList want = row.buttons;
        // The recurrence's text is the record's own.
        for (QString &entry : want)
            if (entry == QLatin1String("repeat=?"))
                entry = QStringLiteral("repeat=") + task.seriesString().value_or(QString());
        // The lists are compared whole, so order matters as much as membership.
        EXPECT_EQ(got, want);
    }
}

// All 14 defaults start plain, with the uid placeholder "error", and the author kind customer is
// not among them.
TEST_F(TaskPanelButtonsModel, TheTableHasFourteenDefaultButtons)
{
    const BaseTags base = TaskPanelButtons::makeBaseTags();
    EXPECT_EQ(base.size(), 14u);
    EXPECT_EQ(base.count(TagsProperty::customer), 0u);
    for (const auto &[kind, item] : base) {
        EXPECT_FALSE(item->boldFont);
        EXPECT_EQ(item->uid, QStringLiteral("error"));
    }
    EXPECT_TRUE(base.at(TagsProperty::other)->isIconOnly());
    EXPECT_EQ(base.at(TagsProperty::focus)->removeSelector, TaskPanelAction::focusDidClicked);
    EXPECT_FALSE(base.at(TagsProperty::takePerform)->isPlain());

    // A copy carries the uid ("error" for none), and its changes stay its own.
    TagsItemsTaskMVCPtr tag = base.at(TagsProperty::tags);
    // A tag item with its uid cleared is copied, to show that the copy maps "no uid" to "error".
    tag->uid.reset();
    TagsItemsTaskMVCPtr copy = tag->copy();
    EXPECT_EQ(copy->uid, QStringLiteral("error"));
    // The copy's title and bold flag change while the original stays untouched. The default image
    // is still shared between them.
    copy->title = QStringLiteral("changed");
    copy->boldFont = true;
    EXPECT_FALSE(tag->title);
    EXPECT_FALSE(tag->boldFont);
    EXPECT_EQ(copy->defaultImage(), tag->defaultImage());
}

// An own task's menu has four rows and ends with removeTask, while a foreign one has three. The
// first row is disabled and the third copies the task link.
TEST_F(TaskPanelButtonsModel, TheMoreMenuHasDeleteForTheAuthorOnly)
{
    const SDTaskPropertiesData own = record(QStringLiteral("own"), {});
    const SDTaskPropertiesData foreign = record(QStringLiteral("foreign"),
        { { QStringLiteral("customerEmail"), QStringLiteral("other@x.test") }, { QStringLiteral("customerIsCurrentUser"), 0 } });
    EXPECT_EQ(TaskPanelButtons::menuRows(own).size(), 4u);
    EXPECT_EQ(TaskPanelButtons::menuRows(foreign).size(), 3u);
    EXPECT_FALSE(TaskPanelButtons::menuRows(own)[0].enabled);
    EXPECT_EQ(TaskPanelButtons::menuRows(own)[2].command, TaskPanelButtons::MenuCommand::copyTaskLink);
    EXPECT_EQ(TaskPanelButtons::menuRows(own)[3].command, TaskPanelButtons::MenuCommand::removeTask);
}

// 23:30 UTC on 5 March is 08:30 on 6 March in Tokyo (UTC+9), yet both calls give "05.03.2024,
// 23:30". The date is therefore read in UTC, and the "en" and "ru" locales format it the same way.
TEST(TaskPanelButtonRules, TheCreationDateIsReadInUtc)
{
    const QDateTime lateEvening(QDate(2024, 3, 5), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(TaskPanelButtons::creationDate(lateEvening, QStringLiteral("en")), QStringLiteral("05.03.2024, 23:30"));
    EXPECT_EQ(TaskPanelButtons::creationDate(lateEvening.toTimeZone(QTimeZone("Asia/Tokyo")), QStringLiteral("ru")),
        QStringLiteral("05.03.2024, 23:30"));
    EXPECT_EQ(TaskPanelButtons::taskLink(QStringLiteral("aBc-1")), QStringLiteral("vl://planning?{aBc-1}"));
}

TEST(TaskPanelButtonRules, ButtonsAreTheirCaptionPlusFortyByThirty)
{
    // An icon-only button with an empty caption is a 30 by 30 square.
    TagsItemsTaskMVC more(QString(), std::nullopt, TagIcon { QStringLiteral("otherItemIconVertical"), {} },
        std::nullopt, TaskPanelAction::showMenu, std::nullopt);
    EXPECT_EQ(NSCollectionItemTagInTaskMVC::sizeFor(more), QSize(30, 30));

    // A plain button is the caption's best width at 13 px, rounded up, plus 40, and 30 high. A
    // measured width of 44.2, for example, gives 45 + 40 = 85.
    TagsItemsTaskMVC project(QStringLiteral("Project"), std::nullopt, TagIcon { QStringLiteral("project_32"), {} },
        std::nullopt, TaskPanelAction::projectSelected, TaskPanelAction::projectRemove);
    MSDCustomTextField field;
    QFont font;
    font.setPixelSize(13);
    field.setFont(font);
    const qreal plain = field.bestwidth(QStringLiteral("Project"), 30);
    EXPECT_EQ(NSCollectionItemTagInTaskMVC::sizeFor(project), QSize(int(std::ceil(plain)) + 40, 30));

    // A value is measured in semibold, from its own title.
    project.title = QStringLiteral("A much longer project name");
    project.boldFont = true;
    font.setWeight(QFont::DemiBold);
    field.setFont(font);
    const qreal bold = field.bestwidth(QStringLiteral("A much longer project name"), 30);
    EXPECT_EQ(NSCollectionItemTagInTaskMVC::sizeFor(project), QSize(int(std::ceil(bold)) + 40, 30));
}

// The heights are fixed expectations. They do not grow with the count: for colours, 5 gives 96 and
// 8 gives 102, while both 0 and 40 give 235. A missing list count gives 192.
TEST(TaskPanelButtonRules, PickerPopoversHaveTheirHeights)
{
    EXPECT_EQ(TaskMVC::listPopoverHeight(3, true), 136);
    EXPECT_EQ(TaskMVC::listPopoverHeight(10, false), 240);
    EXPECT_EQ(TaskMVC::listPopoverHeight(std::nullopt, false), 192);
    EXPECT_EQ(TaskMVC::colorsPopoverHeight(8, false), 102);
    EXPECT_EQ(TaskMVC::colorsPopoverHeight(5, false), 96);
    EXPECT_EQ(TaskMVC::colorsPopoverHeight(0, false), 235);
    EXPECT_EQ(TaskMVC::colorsPopoverHeight(40, true), 235);
}

} // namespace
} // namespace velmora::test
