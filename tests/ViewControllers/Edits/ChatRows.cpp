#include "SyncBetweenRows.h"

#include "Core/Records/TaskMessage.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "ViewControllers/Task/Chat/ChatController.h"
#include "ViewControllers/Task/Chat/ChatModel.h"

#include <QJsonArray>

namespace velmora::test {
namespace {

// The chat of a task or a card, shown (its rows read), its writes waited for.
class ChatOnScreen
{
public:
    ChatOnScreen(EditsFixture &f, ChatOwner owner, const QString &ownerUid)
    {
        ChatServices services;
        services.queue = f.queue.get();
        services.folder = f.folder.get();
        services.clock = &f.clock;
        services.login = [] { return QString::fromLatin1(EditsFixture::kMe); };
        services.cache = owner == ChatOwner::Task ? f.cache.get() : nullptr;
        m_chat = std::make_unique<ChatController>(owner, services);
        m_chat->show(ownerUid);
        EXPECT_TRUE(waitUntil([&] { return m_chat->isLoaded(); }));
        drainEvents();
    }
    ~ChatOnScreen()
    {
        m_chat.reset();
        drainEvents();
    }
    ChatController *operator->() { return m_chat.get(); }

private:
    std::unique_ptr<ChatController> m_chat;
};

const QString kServerText = QStringLiteral("Edited on the server");

QVariant chatMessageColumn(EditsFixture &f, const char *column)
{
    return f.queue->sync([&](Database &db) {
        return db.fetchValue(QStringLiteral("select %1 from TaskMessages where uid = 'M'").arg(QString::fromLatin1(column)))
            .valueOr(QVariant());
    });
}

// The user deletes their message "M" of task "O" from the chat's menu: the chat read it at
// display time, so the server's new text of the message lands right before the deletion's
// first block. (A card's chat deletes through the same edit; its row is not here: the harness
// lands real-time documents, which leave cards and their chats alone, as the channel does.)
SyncCase chatDeleteCase()
{
    SyncCase row;
    row.name = "task chat deletes a message";
    row.arrange = [](EditsFixture &f) {
        f.insertTask(QStringLiteral("O"));
        const Result<void> stored = f.queue->sync([&](Database &db) -> Result<void> {
            TaskMessage m(QStringLiteral("O"), QStringLiteral("Mine"), std::nullopt, f.clock);
            m.setUid(QStringLiteral("M"));
            m.setCreatorEmail(QString::fromLatin1(EditsFixture::kMe));
            m.setUsn(1);
            return m.insert(db);
        });
        ASSERT_TRUE(stored.ok()) << stored.error().detail.toStdString();
    };
    row.server = [](EditsFixture &) {
        const QJsonObject message {
            { QStringLiteral("UID"), QStringLiteral("M") },
            { QStringLiteral("usn"), QStringLiteral("60") },
            { QStringLiteral("TaskUID"), QStringLiteral("O") },
            { QStringLiteral("EmailCreator"), QString::fromLatin1(EditsFixture::kMe) },
            { QStringLiteral("Msg"), kServerText },
            { QStringLiteral("usn_msg"), QStringLiteral("50") },
        };
        return QJsonObject { { QStringLiteral("task_msgs"),
                                 QJsonObject { { QStringLiteral("list_add_objects"), QJsonArray { message } } } },
            { QStringLiteral("str_order"), QStringLiteral("1") } };
    };
    row.skip = 0;
    row.act = [](EditsFixture &f, const std::function<void()> &arm) {
        ChatOnScreen chat(f, ChatOwner::Task, QStringLiteral("O"));
        arm();
        chat->perform(QStringLiteral("M"), ChatController::RowAction::Delete);
        EXPECT_TRUE(waitUntil([&] { return chatMessageColumn(f, "isDeleted").toInt() == 1; }));
        drainEvents();
    };
    row.check = [](EditsFixture &f) {
        const auto read = [&](const char *column) { return chatMessageColumn(f, column); };
        EXPECT_EQ(read("isDeleted").toInt(), 1);
        EXPECT_EQ(read("isDeletedUsn").toInt(), 1);
        EXPECT_EQ(read("msg").toString(), kServerText);
    };
    return row;
}

// A colleague performs the task "O" and has set it ready: a message from the user hands it back
// (REFINE) while the server's new comment lands right before the message's block.
SyncCase chatHandBackCase()
{
    SyncCase row;
    row.name = "task chat hands a ready task back";
    row.arrange = [](EditsFixture &f) {
        f.insertTask(QStringLiteral("O"),
            { { QStringLiteral("performerEmail"), QString::fromLatin1(EditsFixture::kOther) },
                { QStringLiteral("performerIsCurrentUser"), 0 }, { QStringLiteral("existPerformer"), 1 },
                { QStringLiteral("status"), int(TASK_STATUS::READY) } });
        f.loadCache();
    };
    row.server = [](EditsFixture &f) {
        return f.sync->taskChange(QStringLiteral("O"), { SyncBetweenReadAndWrite::taskComment(kServerText) });
    };
    row.skip = 0;
    row.act = [](EditsFixture &f, const std::function<void()> &arm) {
        ChatOnScreen chat(f, ChatOwner::Task, QStringLiteral("O"));
        arm();
        chat->sendFromKeyboard(QStringLiteral("Please check again"));
        EXPECT_TRUE(waitUntil([&] { return chat->model()->rowCount() == 1; }));
        drainEvents();
    };
    row.check = [](EditsFixture &f) {
        EXPECT_EQ(f.column(QStringLiteral("O"), QStringLiteral("status")).toInt(), int(TASK_STATUS::REFINE));
        EXPECT_EQ(f.column(QStringLiteral("O"), QStringLiteral("comment")).toString(), kServerText);
        EXPECT_EQ(f.cache->getUnsafeTaskData(QStringLiteral("O"))->getStatus(), taskStatusRaw(TASK_STATUS::REFINE))
            << "the list's node follows the stored task";
    };
    return row;
}

} // namespace

std::vector<SyncCase> chatSyncCases()
{
    return { chatDeleteCase(), chatHandBackCase() };
}

} // namespace velmora::test
