/*
 * Test support for sync messages, built around SoapFixture, which wires an SDSoapContext to a
 * migrated database in a temporary folder, the settings objects and the fake server, and records
 * the session, navigator and invitation hooks. A test builds a RecordingRequest with request(),
 * then calls send() or sendToFile(). Both start the message with callbacks that write into a
 * shared SendOutcome, spin the event loop until one callback fired, and return a copy of the
 * outcome. RecordingRequest hands out RecordingResponse objects that count into one shared
 * ReplyLog, and FakeApplier records what the to-file path gave it. Either can be told to refuse
 * with a set error.
 */
#pragma once

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ChangeDocumentApplier.h"
#include "Core/Sync/SDBaseSoapResponseJSON.h"
#include "Core/Sync/SDSoapContext.h"
#include "Core/Sync/SDSoapRequestJSON.h"

#include "support/EventLoop.h"
#include "LocalServer/FakeSyncServer.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::test {

// How one message ended, as its callbacks told it.
struct SendOutcome
{
    bool done = false;
    // Counted by every callback, so a message that reports twice (for example success and then
    // error) shows up as a count above one in finish().
    int calls = 0;
    std::shared_ptr<SDSoapResponseJSON> reply;
    // Filled only by the to-file path; send() leaves it default-constructed.
    ResultJSONData result;
    std::optional<Error> error;
    // Thread the last callback ran on, for tests that compare it with the test's own thread.
    QThread *thread = nullptr;
};

// A reply object that only counts how often it was given a reply, and may refuse it.
struct ReplyLog
{
    int applied = 0;
    std::optional<Error> refuse;
};

class RecordingResponse : public SDBaseSoapResponseJSON
{
public:
    explicit RecordingResponse(std::shared_ptr<ReplyLog> log) : m_log(std::move(log)) {}
    // Counts before checking `refuse`, so a refused reply still shows in `applied`.
    Result<void> loadFromDictionary(const SDSoapRequestJSON &, const QByteArray &) override
    {
        ++m_log->applied;
        if (m_log->refuse)
            return *m_log->refuse;
        return {};
    }

private:
    std::shared_ptr<ReplyLog> m_log;
};

class RecordingRequest : public SDSoapRequestJSON
{
public:
    RecordingRequest(const QString &action, std::optional<QString> json, SDSoapContext context)
        : SDSoapRequestJSON(action, std::move(json), std::move(context))
    {
    }
    // Each call makes a new response, but all of them share this request's `log`, so counts add up
    // across every response it handed out.
    std::shared_ptr<SDSoapResponseJSON> response() const override
    {
        return std::make_shared<RecordingResponse>(log);
    }
    std::shared_ptr<ReplyLog> log = std::make_shared<ReplyLog>();
};

// Stands in for the change-document applier: reads the handed file while it exists.
class FakeApplier : public ChangeDocumentApplier
{
public:
    // Records the call, path, file bytes and action before checking `refuse`, so a refused apply
    // can still be inspected. Only a numeric "str_order" is carried over: {"str_order": 12} gives
    // "12", while the text "12" leaves str_order empty.
    Result<Applied> apply(const std::shared_ptr<SDChangingList> &, const SDSoapRequestJSON &request,
                          const QString &filePath) override
    {
        ++calls;
        path = filePath;
        QFile file(filePath);
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
        action = request.soapAction();
        if (refuse)
            return *refuse;
        ResultJSONData result;
        const QJsonValue order = QJsonDocument::fromJson(content).object().value(
            QStringLiteral("str_order"));
        if (order.isDouble())
            result.str_order = QString::number(order.toInteger());
        return Applied{request.response(), result};
    }

    int calls = 0;
    QString path;
    QByteArray content;
    QString action;
    std::optional<Error> refuse;
};

// A migrated database, a memory-only settings store, the fake server on loopback and a
// context that points every message at them and records the hooks.
class SoapFixture
{
public:
    static constexpr int kDeadlineMs = 20000; // only catches hangs

    // A failed open or prepare leaves `queue` null or `prepared` false instead of stopping the
    // test, so callers should assert ready() first; `context.dbQueue` is then null.
    SoapFixture()
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        if (opened.ok()) {
            queue = std::move(opened).value();
            prepared = DatabaseSetup::prepare(*queue).ok();
        }
        listening = server.listen();
        context.baseUrl = server.baseUrl().toString();
        context.dataFolder = DataFolder(dir.path());
        context.defaults = &defaults;
        context.syncSettings = &syncSettings;
        context.dbQueue = queue.get();
        context.setUidSession = [this](const std::optional<QString> &uid) {
            sessions.append(uid.value_or(QStringLiteral("<none>")));
        };
        context.updateNavigator = [this] { ++navigatorUpdates; };
        context.inviteInfo = [this](const QJsonObject &invite) { invitations.append(invite); };
    }

    bool ready() const { return dir.isValid() && queue && prepared && listening; }

    std::shared_ptr<RecordingRequest> request(const QString &action, std::optional<QString> json)
    {
        return std::make_shared<RecordingRequest>(action, std::move(json), context);
    }

    static void record(const std::shared_ptr<SendOutcome> &o)
    {
        ++o->calls;
        o->done = true;
        o->thread = QThread::currentThread();
    }

    // Starts the message in memory and runs the event loop until it ended.
    void startInMemory(const std::shared_ptr<SDSoapRequestJSON> &message,
                       const std::shared_ptr<SendOutcome> &o, QNetworkAccessManager *manager)
    {
        // The callbacks hold `o` by shared pointer, so the outcome stays alive however late they
        // run.
        message->startWithSaveToDataJSON(
            manager,
            [o](const std::shared_ptr<SDSoapResponseJSON> &reply) {
                o->reply = reply;
                record(o);
            },
            [o](const Error &error) {
                o->error = error;
                record(o);
            });
    }

    // Waits up to kDeadlineMs, then drains pending events so a late second callback is still
    // counted before the one-callback check.
    SendOutcome finish(const std::shared_ptr<SendOutcome> &o)
    {
        EXPECT_TRUE(waitUntil([&] { return o->done; }, kDeadlineMs));
        drainEvents();
        EXPECT_EQ(o->calls, 1) << "exactly one callback";
        return *o;
    }

    SendOutcome send(const std::shared_ptr<SDSoapRequestJSON> &message)
    {
        auto o = std::make_shared<SendOutcome>();
        // Uses the fixture's own manager; startInMemory takes it as a parameter so a test can pass
        // another one.
        startInMemory(message, o, &nam);
        return finish(o);
    }

    void startToFile(const std::shared_ptr<SDSoapRequestJSON> &message,
                     const std::shared_ptr<SendOutcome> &o,
                     std::shared_ptr<ChangeDocumentApplier> applier)
    {
        // Like startInMemory, but the reply is handed to `applier` through a file, and the success
        // callback also receives the applier's result.
        message->startWithSaveToBaseJSON(
            &nam, std::move(applier),
            [o](const std::shared_ptr<SDSoapResponseJSON> &reply, const ResultJSONData &result) {
                o->reply = reply;
                o->result = result;
                record(o);
            },
            [o](const Error &error) {
                o->error = error;
                record(o);
            });
    }

    SendOutcome sendToFile(const std::shared_ptr<SDSoapRequestJSON> &message,
                           std::shared_ptr<ChangeDocumentApplier> applier)
    {
        auto o = std::make_shared<SendOutcome>();
        startToFile(message, o, std::move(applier));
        return finish(o);
    }

    TempDir dir;
    std::unique_ptr<DbQueue> queue;
    bool prepared = false;
    SDUserDefaults defaults{QString(), nullptr};
    // Takes `defaults`, which is declared just above and so is constructed first.
    SDSyncSettings syncSettings{defaults};
    FakeSyncServer server;
    bool listening = false;
    QNetworkAccessManager nam;
    SDSoapContext context;

    QStringList sessions;
    int navigatorUpdates = 0;
    QList<QJsonObject> invitations;
};

// Produces single-line text, for example {"a":1}, with no indentation or line breaks.
inline QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace velmora::test
