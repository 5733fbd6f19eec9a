#include "TaskPanelFixture.h"

#include "Core/Localization/SDLoc.h"

#include <QAbstractItemModelTester>

namespace velmora::test {
namespace {

class TaskPanelCheckList : public TaskPanelFixture
{
protected:
    QString stored(const QString &uid) { return column(uid, QStringLiteral("checkList")).toString(); }
    bool hasAddButton(const TaskPanelLogic &l)
    {
        for (const TagsItemsTaskMVCPtr &item : l.tagsItems())
            if (item == l.baseTags().at(TagsProperty::addCheckList))
                return true;
        return false;
    }
};

TEST_F(TaskPanelCheckList, AStoredListIsShownAndWrittenBackUnchangedWithoutACounter)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("checkList"), QStringLiteral("0\na\n\n1\nb") },
                                        { QStringLiteral("checkListUsn"), 4 } });
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t")));
    TaskPanelLogic &l = *active();
    QAbstractItemModelTester tester(&l.checkList(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(l.checkList().rowCount(), 3); // two entries and the add row
    EXPECT_TRUE(l.checkList().isAddRow(2));
    EXPECT_FALSE(hasAddButton(l));
    // An entry's editing ended with its name as it was writes nothing.
    l.checkListEndEditing(0, QStringLiteral("a"), false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored(QStringLiteral("t")), QStringLiteral("0\na\n\n1\nb"));
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("checkListUsn")).toInt(), 4);
    EXPECT_EQ(l.checkList().entryCount(), 2);
}

TEST_F(TaskPanelCheckList, EntriesAreAddedNamedTickedAndRemoved)
{
    insertTask(QStringLiteral("t"));
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t")));
    TaskPanelLogic &l = *active();
    QAbstractItemModelTester tester(&l.checkList(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(hasAddButton(l));
    EXPECT_EQ(l.checkList().rowCount(), 0);

    QList<int> focused;
    QObject::connect(&l, &TaskPanelLogic::focusCheckListRow, &l, [&](int row) { focused << row; });
    EXPECT_EQ(l.createCheckBox(), 0);
    EXPECT_EQ(l.createCheckBox(), 0); // one entry is typed at a time: it takes the keyboard again
    EXPECT_EQ(l.checkList().rowCount(), 2);
    EXPECT_EQ(seen.events, QStringList { QStringLiteral("push_checklist multi multi") });

    // Return names it and opens the next one at the end of the list.
    l.checkListEndEditing(0, QStringLiteral("buy milk"), true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored(QStringLiteral("t")), QStringLiteral("0\nbuy milk"));
    EXPECT_EQ(l.checkList().entryCount(), 2);
    EXPECT_EQ(focused, (QList<int> { 0, 0, 1 }));
    EXPECT_FALSE(hasAddButton(l));
    EXPECT_EQ(node(QStringLiteral("t"))->getCheckList(), QStringLiteral("0/1"));

    // Leaving the new entry empty removes it; nothing is written for it.
    const int counter = column(QStringLiteral("t"), QStringLiteral("checkListUsn")).toInt();
    l.checkListEndEditing(1, QString(), false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(l.checkList().entryCount(), 1);
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("checkListUsn")).toInt(), counter);

    l.setCheckListMark(0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored(QStringLiteral("t")), QStringLiteral("1\nbuy milk"));
    EXPECT_EQ(node(QStringLiteral("t"))->getCheckList(), QStringLiteral("1/1"));

    // Escape removes the entry, whatever its name; the last one takes the list with it.
    l.checkListCancel(0);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(column(QStringLiteral("t"), QStringLiteral("checkList")).isNull());
    EXPECT_EQ(l.checkList().rowCount(), 0);
    EXPECT_TRUE(hasAddButton(l));
}

TEST_F(TaskPanelCheckList, AnEntryTypedStaysWhenTheRowChangesMeanwhile)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("checkList"), QStringLiteral("0\na") } });
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t")));
    TaskPanelLogic &l = *active();
    l.createCheckBox();
    exec(QStringLiteral("update Tasks set comment = 'from elsewhere' where uid = 't'"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(l.checkList().entryCount(), 2);
    EXPECT_EQ(l.checkList().items().back().name, QString());

    // A change of the list itself (a sync) replaces the rows.
    l.checkListCancel(1);
    ASSERT_TRUE(idle());
    exec(QStringLiteral("update Tasks set checkList = '1\na\n\n0\nb' where uid = 't'"));
    ASSERT_TRUE(waitUntil([&] { return l.checkList().entryCount() == 2; }));
    EXPECT_TRUE(l.checkList().items().front().isDone());
}

TEST_F(TaskPanelCheckList, OnlyTheAuthorNamesEntriesAndOnlyTheAuthorOrPerformerTicks)
{
    insertForeignTask(QStringLiteral("t"), { { QStringLiteral("checkList"), QStringLiteral("0\na") } });
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t")));
    TaskPanelLogic &l = *active();
    EXPECT_FALSE(l.checkList().flags(l.checkList().index(0)) & Qt::ItemIsEditable);
    l.checkListEndEditing(0, QStringLiteral("renamed"), false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored(QStringLiteral("t")), QStringLiteral("0\na"));
    // The performer ticks.
    l.setCheckListMark(0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored(QStringLiteral("t")), QStringLiteral("1\na"));
    // A done entry is not editable, even for its author.
    EXPECT_FALSE(l.checkList().flags(l.checkList().index(0)) & Qt::ItemIsEditable);
}

} // namespace
} // namespace velmora::test
