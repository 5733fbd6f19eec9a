#include "LocalServer/DemoAccount.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Sync/SDPutAllBody.h"
#include "Core/Utils/Utils.h"
#include "LocalServer/FakeSyncStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace velmora::test {

Result<FixtureAccount::Seeded> DemoAccount::seed(FakeSyncStore &store)
{
    FixtureAccount::Options options;
    options.login = kLogin;
    options.taskCount = kTasks;
    // Terms around today, so the demo's Today and Overdue lists are not empty.
    options.now = QDateTime(QDate::currentDate(), QTime(9, 0), Qt::UTC);
    return seed(store, options);
}

Result<FixtureAccount::Seeded> DemoAccount::seed(FakeSyncStore &store, FixtureAccount::Options options)
{
    return seed(store, std::move(options), QString(kPassword), {});
}

Result<FixtureAccount::Seeded> DemoAccount::seed(FakeSyncStore &store,
    FixtureAccount::Options options, const QString &password,
    const std::function<Result<void>(DbQueue &)> &addRecords)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return Error::file(QStringLiteral("no scratch folder: ") + scratch.errorString());
    Result<std::unique_ptr<DbQueue>> queue = DbQueue::open(scratch.filePath(QStringLiteral("db.sqlite")));
    if (!queue.ok())
        return queue.error();
    if (Result<void> prepared = DatabaseSetup::prepare(**queue); !prepared.ok())
        return prepared.error();
    // The bytes go to the store below, not into a data folder.
    options.folder = nullptr;
    Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(**queue, options);
    if (!seeded.ok())
        return seeded.error();
    if (addRecords)
        if (Result<void> added = addRecords(**queue); !added.ok())
            return added.error();

    const QString login = options.login;
    // A task the account made for itself is performed by the account, as the program writes a
    // new task; without it the demo's own dated tasks stay out of Today and the day planner.
    const Result<void> performed = (*queue)->sync([&](Database &db) {
        return db.execute(QStringLiteral("update Tasks set performerEmail = ?, performerIsCurrentUser = 1 "
                                         "where customerIsCurrentUser = 1 and performerIsCurrentUser = 0 "
                                         "and coalesce(performerEmail, '') = ''"),
            { login });
    });
    if (!performed.ok())
        return performed.error();
    if (!store.hasAccount(login))
        store.addAccount(login, password, options.displayName);

    QJsonObject lists;
    for (const SDPutAllBody::RecordList &list : SDPutAllBody::standardRecordLists()) {
        if (!list.meta->addObjectsToJSON(**queue, lists, list.key))
            return Error::database(list.key + QStringLiteral(": upload list not built"));
        for (const QJsonValue &value : lists.value(list.key).toArray()) {
            const QJsonObject object = value.toObject();
            // The account's own row: the server knows its account without a record.
            if (object.value(QStringLiteral("UID")).toString() == QLatin1String("current_user"))
                continue;
            if (const QStringList errors = store.putRecord(login, list.key, object); !errors.isEmpty())
                return Error::invalid(list.key + QStringLiteral(": ") + errors.join(QStringLiteral("; ")));
        }
    }
    for (const FixtureAccount::Blob &file : seeded->files)
        store.putFile(login, file.uid, file.data, file.version, file.creatorEmail);
    for (const FixtureAccount::Blob &photo : seeded->photos)
        store.putPhoto(login, photo.uid, photo.data, photo.version);
    QJsonArray employees;
    for (const auto &[email, name] : std::as_const(seeded->employees))
        employees.append(QJsonObject { { QStringLiteral("email"), email }, { QStringLiteral("name"), name } });
    store.setEmployees(login, employees);
    // An information message for the navigator's banner, due from the day before the seed's
    // day for three months.
    store.setInformationMessage(login,
        QJsonObject {
            { QStringLiteral("text_en"),
                QStringLiteral("New: plan your week on the board view. Click to read how.") },
            { QStringLiteral("text_ru"),
                QStringLiteral("Новое: планируйте неделю на доске. Нажмите, чтобы узнать как.") },
            { QStringLiteral("link_en"), QStringLiteral("https://velmora.example/news/boards") },
            { QStringLiteral("link_ru"), QStringLiteral("https://velmora.example/ru/news/boards") },
            { QStringLiteral("date_begin"), Utils::serverDateString(options.now.addDays(-1)) },
            { QStringLiteral("date_end"), Utils::serverDateString(options.now.addDays(90)) },
        });
    return seeded;
}

} // namespace velmora::test
