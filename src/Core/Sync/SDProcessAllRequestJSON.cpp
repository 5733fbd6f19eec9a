#include "Core/Sync/SDProcessAllRequestJSON.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/DbSnapshotReader.h"
#include "Core/Log/Log.h"
#include "Core/Records/BoardRem.h"
#include "Core/Records/CardFileRem.h"
#include "Core/Records/CardMessageRem.h"
#include "Core/Records/CardRem.h"
#include "Core/Records/File.h"
#include "Core/Records/FileRem.h"
#include "Core/Records/MarkerRem.h"
#include "Core/Records/ProjectRem.h"
#include "Core/Records/TagRem.h"
#include "Core/Records/TaskFileRem.h"
#include "Core/Records/TaskMessageRem.h"
#include "Core/Records/TaskRem.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Sync/SDProcessAllResponseJSON.h"
#include "Core/Sync/SDPutAllBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>
#include <vector>

namespace velmora {

namespace {

const std::vector<std::pair<QString, const Rem::Meta *>> &removalLists()
{
    static const std::vector<std::pair<QString, const Rem::Meta *>> lists {
        { QStringLiteral("rem_task_files"), &TaskFileRem::meta() },
        { QStringLiteral("rem_files"), &FileRem::meta() },
        { QStringLiteral("rem_tasks"), &TaskRem::meta() },
        { QStringLiteral("rem_task_msgs"), &TaskMessageRem::meta() },
        { QStringLiteral("rem_card_msgs"), &CardMessageRem::meta() },
        { QStringLiteral("rem_card_files"), &CardFileRem::meta() },
        { QStringLiteral("rem_boards"), &BoardRem::meta() },
        { QStringLiteral("rem_cards"), &CardRem::meta() },
        { QStringLiteral("rem_prjs"), &ProjectRem::meta() },
        { QStringLiteral("rem_tags"), &TagRem::meta() },
        { QStringLiteral("rem_markers"), &MarkerRem::meta() },
    };
    return lists;
}

// "ver_" + the PutAll list key of each record class, in the same order: one table names them.
const std::vector<std::pair<QString, const EntityWithUid::Meta *>> &verificationLists()
{
    static const std::vector<std::pair<QString, const EntityWithUid::Meta *>> lists = [] {
        std::vector<std::pair<QString, const EntityWithUid::Meta *>> made;
        for (const SDPutAllBody::RecordList &list : SDPutAllBody::standardRecordLists())
            made.emplace_back(QStringLiteral("ver_") + list.key, list.meta);
        return made;
    }();
    return lists;
}

// {"uid": user uid, "usn": photo counter as decimal text} of every user photo row; none when
// the table cannot be read (logged).
std::optional<QJsonArray> photoVersions(Database &db)
{
    QJsonArray list;
    Result<void> read
        = db.forEach(QStringLiteral("select * from UserPhotos"), {}, [&list](const Row &row) {
              QJsonObject object;
              object.insert(QStringLiteral("uid"), row.text(QString(UserPhoto::FN_userUid)));
              object.insert(QStringLiteral("usn"),
                  QString::number(row.int64(QString(UserPhoto::FN_photoUsn))));
              list.append(object);
              return true;
          });
    if (!read.ok()) {
        VLOG_E(QStringLiteral("error: ") + read.error().detail);
        return std::nullopt;
    }
    return list;
}

} // namespace

SDProcessAllRequestJSON::SDProcessAllRequestJSON(
    const QString &uid_session, bool isFullSync, SDSoapContext context)
    : SDSoapRequestJSON(QStringLiteral("ProcessAll"), std::nullopt, std::move(context))
    , m_isFullSync(isFullSync)
{
    setJsonString(body(this->context(), uid_session, isFullSync, m_removalsSent));
}

QString SDProcessAllRequestJSON::body(const SDSoapContext &context, const QString &uid_session,
    bool isFullSync, std::vector<SyncTransport::RemovalsSent> &removalsSent)
{
    QJsonObject json;
    json.insert(QStringLiteral("str_uid_session"), uid_session);
    if (isFullSync) {
        json.insert(QStringLiteral("clear_session_changes"),
            QJsonObject { { QStringLiteral("str_order"), QString(kClearAllOrder) } });
    }

    DbQueue *queue = context.queue();
    if (!queue) {
        // Without the database there is nothing to tell; the server still answers the lists it
        // keeps, which a later run applies.
        VLOG_E(QStringLiteral("ProcessAll: the database is not open; the body carries no lists"));
        return compact(json);
    }

    // Each builder logs its own failure and leaves its key out. The verification lists (every
    // task, message and file of the account on a full sync) come as JSON text, added to the
    // object's text below.
    //
    // The lists are read through a connection of this request's own, in one read transaction:
    // they tell the server of one committed state, and they never wait behind the shared queue,
    // which a launch's first screen reads hold for most of a second on a large account. The
    // shared queue itself serves when no second connection can be opened.
    std::vector<std::pair<QString, QByteArray>> verification;
    DbSnapshotReader reader;
    const bool read = reader.queueFor(*queue).inReadTransaction([&](Database &db) {
        if (std::optional<QByteArray> files = File::meta().verifyListJSON(db))
            verification.emplace_back(QStringLiteral("ver_files"), std::move(*files));
        for (const auto &[key, meta] : removalLists()) {
            // A list that could not be read is left out (logged) and sends nothing.
            if (!meta->addObjectsToRemoveJSON(db, json, key))
                continue;
            SyncTransport::RemovalsSent sent { meta, {} };
            for (const QJsonValue &element : json.value(key).toArray())
                sent.uids << element.toObject().value(QStringLiteral("uid")).toString();
            if (!sent.uids.isEmpty())
                removalsSent.push_back(std::move(sent));
        }
        if (isFullSync) {
            for (const auto &[key, meta] : verificationLists())
                if (std::optional<QByteArray> list = meta->verifyListJSON(db))
                    verification.emplace_back(key, std::move(*list));
        } else if (std::optional<QJsonArray> photos = photoVersions(db)) {
            json.insert(QStringLiteral("ver_emps_fotos"), *photos);
        }
        // Nothing is written: the transaction only holds the one state while the lists are read.
        return true;
    });
    if (!read)
        VLOG_E(QStringLiteral("ProcessAll: reading the lists failed; the body carries what was read"));
    QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    // The object holds at least the session: its text ends in the brace after a member.
    text.chop(1);
    for (const auto &[key, list] : verification) {
        text.append(",\"");
        text.append(key.toLatin1()); // our own keys: plain ASCII, nothing to escape
        text.append("\":");
        text.append(list);
    }
    text.append('}');
    return QString::fromUtf8(text);
}

std::shared_ptr<SDSoapResponseJSON> SDProcessAllRequestJSON::response() const
{
    return std::make_shared<SDProcessAllResponseJSON>();
}

} // namespace velmora
