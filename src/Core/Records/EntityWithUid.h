#pragma once

#include "Core/Records/EntityWithUsn.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace velmora {

class DbQueue;

// A synchronised entity: its identity `uid` shared with the server, the draft flag
// `isTempEntity` (a draft is never listed for the server) and the forced-send flag
// `needSendObject` (the server asked for the row again).
//
// The class-level list builders and hooks the sync engine calls live on the Meta. Every uid
// reaches SQL as a bound value, never as statement text.
class EntityWithUid : public EntityWithUsn
{
public:
    class Meta : public EntityWithUsn::Meta
    {
    public:
        void createColumns(TableDefinition &t) const override;
        // The base's "usn"; in UPLOAD also "UID" from the row's uid.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                               RESULT_TYPE resType) const override;

        Result<void> needDownloadObject(Database &db, const QString &uid) const override;
        // Sets the row's needSendObject.
        Result<void> needSendObject(Database &db, const QString &uid) const override;
        // Deletes the row (no removal row: the server ordered it).
        Result<bool> deleteObject(Database &db, const QString &uid) const override;
        // Deletes the uid from the removal table, if the class has one. On an error the removal
        // row stays pending and is sent again; the error is returned for the applier to log.
        Result<void> processDeleted(Database &db, const QString &uid) const override;

        // The upload list: every row with usn 0 or needSendObject 1 that is not a draft, mapped
        // by updateDic(UPLOAD), each value as its text (a board's "Stages" stays an array), put
        // under `parentName` (an empty array when none). Returns the uids of the listed rows whose
        // needSendObject was set; nothing (and no key in `to`) when building failed, which is
        // logged. The flags are NOT cleared here: clear them with clearNeedSendObject() once
        // the server has accepted the upload, so a failed upload asks again.
        std::optional<QStringList> addObjectsToJSON(DbQueue &queue, QJsonObject &to, const QString &parentName) const;
        std::optional<QStringList> addObjectsToJSON(QJsonObject &to, const QString &parentName) const;
        // Clears needSendObject of exactly the given rows; failures are logged.
        bool clearNeedSendObject(DbQueue &queue, const QStringList &uids) const;
        bool clearNeedSendObject(const QStringList &uids) const;

        // The verification list as compact JSON text: an array of {"uid": text, "usn": number}
        // of every row that is not a draft; nothing when it failed, which is logged. A full sync
        // names every task, message and file of the account: written straight as text it takes
        // a tenth of the time of a QJsonArray of objects.
        std::optional<QByteArray> verifyListJSON(DbQueue &queue) const;
        // The same inside a block the caller holds (one read transaction over several lists).
        std::optional<QByteArray> verifyListJSON(Database &db) const;

        // Deletes the drafts of the table.
        virtual Result<void> removeAllTempEntities(Database &db) const;

        // True when no row of the table matches `sqlWhere` (a condition written by the program,
        // its values bound through `args`); every row counts when it is empty.
        Result<bool> noRecords(Database &db, const QString &sqlWhere = {}, const QVariantList &args = {}) const;
    };

    static constexpr QLatin1String FN_uid{"uid"};
    static constexpr QLatin1String FN_isTempEntity{"isTempEntity"};
    static constexpr QLatin1String FN_needSendObject{"needSendObject"};

    explicit EntityWithUid(const QString &uid) : m_uid(uid) {}
    explicit EntityWithUid(DecodeTag tag) : EntityWithUsn(tag) {}

    const QString &uid() const { return m_uid; }
    void setUid(const QString &uid) { m_uid = uid; }
    bool isTempEntity() const { return m_isTempEntity; }
    void setIsTempEntity(bool value) { m_isTempEntity = value; }
    bool needSendObject() const { return m_needSendObject; }
    void setNeedSendObject(bool value) { m_needSendObject = value; }

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_uid;
    bool m_isTempEntity = false;
    bool m_needSendObject = false;
};

} // namespace velmora
