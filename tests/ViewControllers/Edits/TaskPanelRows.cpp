/*
 * Builds the task panel's rows for the table of edits played with a sync between read and write.
 * panelCase turns a stored task "T", an edit, the column it should change and the value expected
 * there into one SyncCase. Its act opens the task in a PanelOnScreen, which waits for the first
 * load and lets queued work settle, arms the harness and plays the edit; its check reads the
 * edited column and the server's field. A row without an edit tests what the panel writes by
 * itself on opening, so the harness is armed before the panel exists and the change lands one
 * block later.
 */
#include "SyncBetweenRows.h"

#include "Core/Notifications/NotificationName.h"
#include "Core/Task/SDSeriesDTO.h"
#include "ViewControllers/Task/TaskPanelLogic.h"
#include "ViewControllers/Task/TaskPanelServices.h"

namespace velmora::test {
namespace {

using Field = SyncBetweenReadAndWrite;

// The task panel showing one task, its writes waited for.
class PanelOnScreen
{
public:
    PanelOnScreen(EditsFixture &f, const QString &uid)
    {
        TaskPanelServices services;
        services.context = f.context();
        // Errors the panel would show are collected here, and act fails the row when any arrived.
        services.showError = [this](const QString &text) { errors << text; };
        m_panel = std::make_unique<TaskPanelLogic>(services);
        // The load count is taken before openTasks, so the wait below passes only on a load this
        // opening caused, not an earlier one.
        const int before = m_panel->loads();
        // The task is taken from the cache, so arrange must have called loadCache after storing
        // "T".
        QVariantList nodes { QVariant::fromValue(f.cache->getUnsafeTaskData(uid)) };
        m_panel->openTasks(nodes);
        EXPECT_TRUE(waitUntil([&] { return m_panel->loads() > before; }));
        idle();
    }
    ~PanelOnScreen()
    {
        // The logic goes first, then the shared worker is waited for and queued events drained, so
        // nothing the panel posted is still running when the fixture checks the database.
        m_panel.reset();
        TaskPanelLogic::waitForWorker();
        drainEvents();
    }
    TaskPanelLogic &operator*() { return *m_panel; }
    void idle()
    {
        // Three rounds rather than one: work finished in one round can queue more, and idle() may
        // already be true in the gap before it is queued.
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(waitUntil([&] { return m_panel->idle(); }));
            TaskPanelLogic::waitForWorker();
            drainEvents();
        }
    }
    QStringList errors;

private:
    std::unique_ptr<TaskPanelLogic> m_panel;
};

// The text the server's change writes and the check expects, kept in one place so both always
// match.
const QString kServerComment = QStringLiteral("from the server");

// A panel edit of task "T": shown, then edited. The panel read the task when it showed it, so
// the server's change (to the comment, or to the title when the edit is the comment) lands
// right before the edit's first block.
SyncCase panelCase(const char *name, QVariantMap stored, std::function<void(TaskPanelLogic &)> edit,
    QString column, QVariant expected, bool serverChangesTitle = false)
{
    // An edit the panel makes as it opens (the read mark) is played from the opening: the
    // server's change lands after the panel's first read.
    const bool onOpening = !edit;
    SyncCase row;
    row.name = name;
    // The map is captured by value because the row runs after panelCase and taskPanelSyncCases
    // have returned.
    row.arrange = [stored](EditsFixture &f) {
        f.insertTask(QStringLiteral("T"), stored);
        f.loadCache();
    };
    // When the edit is the comment, the server changes the title instead, so the server's field
    // and the user's never overlap and the check can expect both.
    row.server = [serverChangesTitle](EditsFixture &f) {
        return f.sync->taskChange(QStringLiteral("T"),
            { serverChangesTitle ? Field::taskName(QStringLiteral("Server title"))
                                 : Field::taskComment(kServerComment) });
    };
    // 0 for an edit: the panel read the task when it opened and writes in the edit's first block,
    // so the change must land before that block. 1 for the opening, whose first block is the read.
    row.skip = onOpening ? 1 : 0;
    row.act = [edit, onOpening](EditsFixture &f, const std::function<void()> &arm) {
        // Armed before the panel is built so the harness counts the opening's own blocks.
        if (onOpening)
            arm();
        PanelOnScreen panel(f, QStringLiteral("T"));
        if (!onOpening) {
            arm();
            edit(*panel);
        }
        panel.idle();
        EXPECT_TRUE(panel.errors.isEmpty()) << panel.errors.join(QLatin1Char(' ')).toStdString();
    };
    // An invalid expected value means the column must be NULL afterwards, as in "clears the term",
    // where termBegin is expected empty.
    row.check = [column, expected, serverChangesTitle](EditsFixture &f) {
        const QVariant stored = f.column(QStringLiteral("T"), column);
        if (expected.isValid())
            EXPECT_EQ(stored.toString(), expected.toString()) << column.toStdString();
        else
            EXPECT_FALSE(stored.isValid()) << column.toStdString() << " " << stored.toString().toStdString();
        if (serverChangesTitle)
            EXPECT_EQ(f.column(QStringLiteral("T"), QStringLiteral("name")).toString(),
                QStringLiteral("Server title"));
        else
            EXPECT_EQ(f.column(QStringLiteral("T"), QStringLiteral("comment")).toString(), kServerComment);
    };
    return row;
}

} // namespace

std::vector<SyncCase> taskPanelSyncCases()
{
    // No extra fields: the task has only what insertTask stores by default.
    const QVariantMap own;
    const QVariantMap withTerm { { QStringLiteral("termBegin"), QDateTime(QDate(2024, 3, 7), QTime(0, 0), QTimeZone::utc()) },
        { QStringLiteral("termEnd"), QDateTime(QDate(2024, 3, 7), QTime(23, 59, 59), QTimeZone::utc()) } };
    // Tags are stored joined by "..": taking "A" off "A..B" leaves "B", and setting {B, A} stores
    // "B..A" in the order given.
    const QVariantMap tagged { { QStringLiteral("tagUidsStr"), QStringLiteral("A..B") } };
    const QVariantMap shared { { QStringLiteral("sharedAccess"), QStringLiteral("other@x.test..third@x.test") } };
    // Another user is the customer and nobody performs, so takeToPerform has a performer to set:
    // the current user's address.
    const QVariantMap colleagues { { QStringLiteral("customerEmail"), QStringLiteral("other@x.test") },
        { QStringLiteral("customerIsCurrentUser"), 0 }, { QStringLiteral("performerEmail"), QVariant() },
        { QStringLiteral("performerIsCurrentUser"), 0 }, { QStringLiteral("existPerformer"), 0 } };
    // Both read flags start at 0; the row with no edit expects isReaded to be 1 once the panel has
    // opened the task.
    QVariantMap unread = own;
    unread.insert(QStringLiteral("isReaded"), 0);
    unread.insert(QStringLiteral("isPerformerReaded"), 0);
    // Copied into the edit's lambda, since the row outlives this local.
    SDSeriesDTO weekly;
    weekly.setWeekCount(1, VLTaskSeriesWeek::Fri);
    return {
        panelCase("task panel stores the title", own,
            [](TaskPanelLogic &l) {
                // Ending the typing with Return, and the comment below with a lost focus, checks
                // that each way of ending a session stores the text.
                l.titleTyping().typed(QStringLiteral("Typed title"));
                l.titleTyping().end(TypingSession::Cause::Return);
            },
            QStringLiteral("name"), QStringLiteral("Typed title")),
        panelCase("task panel stores the comment", own,
            [](TaskPanelLogic &l) {
                l.commentTyping().typed(QStringLiteral("Typed comment"));
                l.commentTyping().end(TypingSession::Cause::FocusLost);
            },
            QStringLiteral("comment"), QStringLiteral("Typed comment"), true),
        panelCase("task panel marks an opened unread task read", unread, {}, QStringLiteral("isReaded"), 1),
        panelCase("task panel sets the project", own,
            [](TaskPanelLogic &l) { l.setProject(QStringLiteral("prj"), QStringLiteral("Launch")); },
            QStringLiteral("projectUid"), QStringLiteral("prj")),
        panelCase("task panel sets the marker", own,
            [](TaskPanelLogic &l) { l.setMarker(QStringLiteral("red")); }, QStringLiteral("markerUid"),
            QStringLiteral("red")),
        panelCase("task panel resets the marker", { { QStringLiteral("markerUid"), QStringLiteral("red") } },
            [](TaskPanelLogic &l) { l.markersRemove(); }, QStringLiteral("markerUid"),
            QStringLiteral("default")),
        panelCase("task panel sets the tags", own,
            [](TaskPanelLogic &l) { l.setTags({ QStringLiteral("B"), QStringLiteral("A") }); },
            QStringLiteral("tagUidsStr"), QStringLiteral("B..A")),
        panelCase("task panel takes one tag off", tagged,
            [](TaskPanelLogic &l) { l.tagsRemove(QStringLiteral("A")); }, QStringLiteral("tagUidsStr"),
            QStringLiteral("B")),
        panelCase("task panel flips the focus", own, [](TaskPanelLogic &l) { l.focusDidClicked(); },
            QStringLiteral("isFocused"), 1),
        panelCase("task panel chooses the performer", own,
            [](TaskPanelLogic &l) {
                l.setPerformer(TaskPanelWrites::Employee { QStringLiteral("other@x.test"),
                    QStringLiteral("Olga Other"), std::nullopt });
            },
            QStringLiteral("performerEmail"), QStringLiteral("other@x.test")),
        panelCase("task panel takes a task to perform", colleagues,
            [](TaskPanelLogic &l) { l.takeToPerform(); }, QStringLiteral("performerEmail"),
            QStringLiteral("me@x.test")),
        panelCase("task panel sets the members", own,
            [](TaskPanelLogic &l) { l.setSharedAccess({ QStringLiteral("other@x.test") }); },
            QStringLiteral("sharedAccess"), QStringLiteral("other@x.test")),
        panelCase("task panel takes one member off", shared,
            [](TaskPanelLogic &l) { l.sharedRemove(QStringLiteral("third@x.test")); },
            QStringLiteral("sharedAccess"), QStringLiteral("other@x.test")),
        panelCase("task panel sets the term", own,
            [](TaskPanelLogic &l) {
                // The stored termBegin is compared as text, seconds and milliseconds included.
                l.setTerm({ QDateTime(QDate(2024, 3, 8), QTime(10, 0), QTimeZone::utc()),
                    QDateTime(QDate(2024, 3, 8), QTime(11, 0), QTimeZone::utc()), true, true });
            },
            QStringLiteral("termBegin"), QStringLiteral("2024-03-08 10:00:00.000")),
        panelCase("task panel clears the term", withTerm, [](TaskPanelLogic &l) { l.termRemove(); },
            QStringLiteral("termBegin"), QVariant()),
        panelCase("task panel sets the recurrence", withTerm,
            [weekly](TaskPanelLogic &l) { l.setSeries(weekly); }, QStringLiteral("seriesType"), 2),
        panelCase("task panel adds a check-list entry", own,
            [](TaskPanelLogic &l) {
                // createCheckBox returns the new entry's row, which checkListEndEditing then
                // fills; the check compares the whole stored checkList text.
                const int row = l.createCheckBox();
                l.checkListEndEditing(row, QStringLiteral("Buy milk"), false);
            },
            QStringLiteral("checkList"), QStringLiteral("0\nBuy milk")),
    };
}

} // namespace velmora::test
