#pragma once

#include "Core/Database/Row.h"
#include "Core/Records/MIGRATION_VERSION.h"
#include "Core/Records/RESULT_TYPE.h"
#include "Core/Utils/Result.h"
#include "Core/Utils/ServerRecord.h"

#include <QHash>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

class Database;
class DbQueue;
class TableDefinition;

// The base of every stored record.
//
// How a record class is shaped (read this before adding one):
//
// * A record is a plain value class (copyable, not a QObject) holding one row's fields. The chain
//   is SDRecord → EntityWithUsn → EntityWithUid → EntityWithOrder → EntityWithName →
//   EntityHasChildren → EntityForGrouping; Rem and the classes of single tables hang off
//   SDRecord directly.
// * Class-level operations (table and list names, columns per schema version, the server key
//   map `updateDic`, the four sync hooks, the list builders) live on a per-class "meta"
//   singleton: each record class X has a nested `class Meta : public <Base>::Meta` overriding
//   what X changes, and `static const Meta &meta()` returning its one instance. Overrides call
//   their base first, as the record chain does (`Base::Meta::createColumns(t)`, then X's own
//   columns). Meta calls are dynamically dispatched, so a base's list builder uses the concrete
//   class's updateDic and table name. `DatabaseSetup::allTables()` lists the metas.
// * A concrete class derives through `Record<X, Base>` (Record.h), which supplies the typed
//   class-level fetches (`X::fetchAll(sql, args)`, `X::fetchOneWithUid(uid)`, …), `fromRow`, and
//   `recordMeta()`. It needs a constructor `explicit X(DecodeTag)` for reading rows.
// * Row reading and writing are the virtuals `decode(row)` and `encode(to)`: an override reads or
//   writes its own columns and calls its base (decode returns an error for a value of the wrong
//   kind instead of stopping: rows may hold bad server data).
// * Record operations that need the database take the open `Database &` of the caller's block;
//   the one-shot access helpers (`insertToDB()`, `X::fetchAll(sql)`) enter a queue themselves,
//   either the one given or the process-wide one of `DatabaseSetup::dbQueue()`.
//
// Thread: a record object is used by one thread at a time; metas are immutable and shared.
class SDRecord
{
public:
    // Opens the constructor used only to read a row into a fresh record.
    struct DecodeTag
    {
        explicit DecodeTag() = default;
    };

    // Column values of one row, in the order they are written.
    class ColumnValues
    {
    public:
        void put(const QString &column, const QVariant &value);
        const QStringList &columns() const { return m_columns; }
        const QVariantList &values() const { return m_values; }
        QVariant value(const QString &column) const;
        bool contains(const QString &column) const { return m_columns.contains(column); }

    private:
        QStringList m_columns;
        QVariantList m_values;
    };

    enum class Conflict { Abort, Replace };
    // How a merge stores an empty server text: NULL (the system's rule for optional texts), or
    // the empty text for a NOT NULL column, which would otherwise reject the whole record.
    enum class EmptyText { StoresNull, StoresEmpty };

    // One declared column of a record table.
    struct Column
    {
        QString name;
        QString type; // "INTEGER", "TEXT", "DOUBLE", "DATE", "BOOLEAN", "BLOB"
        bool notNull = false;
        bool hasDefault = false;
        bool primaryKey = false;
        // How a merged server text is bound: as an integer (INTEGER, BOOLEAN), a number (DOUBLE)
        // or as it stands; worked out once from `type`.
        enum class Binds { Integer, Number, AsIs } binds = Binds::AsIs;
        bool isText = false; // type is "TEXT"
    };

    // The class-level operations of one record class (see above).
    class Meta
    {
    public:
        virtual ~Meta();
        Meta(const Meta &) = delete;
        Meta &operator=(const Meta &) = delete;

        virtual QString databaseTableName() const = 0;
        // The removal table that records this class's local deletions for the server.
        virtual std::optional<QString> databaseRemTableName() const;
        // The record whose deletion here takes every record of this class that it owns along
        // (a chat message and an attachment link go with their task or card, a card with its
        // board): `serverKey` names the owner's uid in the server's record, `ownerRemTable` is
        // the owner's removal table. None for a class whose records outlive their parent (a
        // colleague's subtask stays when its parent is deleted).
        struct DeletedWithOwner
        {
            QString serverKey;
            QString ownerRemTable;
        };
        virtual std::optional<DeletedWithOwner> deletedWithOwner() const { return std::nullopt; }
        // List names in the sync payloads. Every class that can appear in a change document
        // overrides both; the base versions stop the program ("subclass must override").
        virtual std::optional<QString> roza() const;
        virtual QString shortLabel() const;
        // True for tree records (EntityHasChildren and below).
        virtual bool hasChildren() const { return false; }

        // Schema: the table's columns as created, and those a schema version adds.
        virtual void createColumns(TableDefinition &t) const;
        virtual void alterColumns(TableDefinition &t, MIGRATION_VERSION version) const;
        // CREATE TABLE without IF NOT EXISTS (an existing table fails); no index.
        Result<void> createTable(Database &db) const;
        Result<void> alterTable(Database &db, MIGRATION_VERSION version) const;
        // Every column of the table at the newest version, in table order.
        const std::vector<Column> &columns() const;
        const Column *column(const QString &name) const;

        // The server key map (see RESULT_TYPE). `db` is the caller's open database; `inDic` the
        // server's record (INSERT, UPDATE), `inRow` the stored row (UPDATE, UPLOAD). An error
        // of a merge ends the mapping and is returned; nothing is logged here.
        virtual Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
                                       QVariantMap &resDic, RESULT_TYPE resType) const;

        // What the applier compares to learn, before mapping any field, that a stored record is
        // one the key map's UPDATE would leave as it is (every server field counter missing or
        // equal to the stored one, the keys the map insists on present, the texts it checks
        // unchanged). A kind returns it only when that holds of its whole key map; null: each
        // record of the kind is mapped in full.
        struct UnchangedTest
        {
            // A dated field's counter (a date or a term with its counter), compared as
            // compareDatedCounters does; `dates` are its date columns.
            struct DatedCounter
            {
                QString serverKey;
                QString column;
                QStringList dates;
            };
            std::vector<std::pair<QString, QString>> counters; // server counter key, column
            std::vector<DatedCounter> datedCounters;
            std::vector<std::pair<QString, QString>> sameTexts; // server key, column of equal text
            QStringList requiredTexts; // server keys whose value must be text
        };
        virtual const UnchangedTest *unchangedTest() const { return nullptr; }

        // Hooks of the change-document applier, inside its transaction.
        virtual Result<void> needDownloadObject(Database &db, const QString &uid) const;
        virtual Result<void> needSendObject(Database &db, const QString &uid) const;
        // True when a row was deleted.
        virtual Result<bool> deleteObject(Database &db, const QString &uid) const;
        virtual Result<void> processDeleted(Database &db, const QString &uid) const;

        // Writes an INSERT or UPDATE result of updateDic (keys are column names; the null marker
        // stores NULL). Values bound, never pasted. A key that is no column of the table, and a
        // text in an INTEGER or BOOLEAN column that reads as no integer, are left out and
        // logged, so bad server data can never store what the row readers cannot read.
        Result<void> insertMerged(Database &db, const QVariantMap &resDic) const;
        // Updates the row whose "uid" is `uid` (classes with a uid column).
        Result<void> updateMerged(Database &db, const QString &uid, const QVariantMap &resDic) const;
        // Deletes every row of the table.
        Result<void> deleteAll(Database &db) const;

    protected:
        Meta() = default;

    private:
        void buildColumns() const;
        // The values to bind of a merged map, in the order of their columns' names, and the set
        // of those columns (a bit per place in m_columnsByName, after one leading byte).
        struct MergedRow
        {
            QByteArray set;
            QVariantList values;
        };
        MergedRow mergedRow(const QVariantMap &resDic) const;
        // The INSERT or UPDATE of the columns in `set`, named in the order of their names.
        QString cachedSql(bool update, QByteArray set) const;

        mutable std::once_flag m_columnsOnce;
        mutable std::vector<Column> m_columns;
        mutable QHash<QString, int> m_columnIndex; // lower-case name → index
        // Column indexes in the order of their names, as a QVariantMap orders its keys: a merged
        // map is matched to its columns in one walk.
        mutable std::vector<int> m_columnsByName;
        mutable std::vector<int> m_namePlace; // column index → its place in m_columnsByName
        // Statement texts by the set of columns written; a change document writes the same few sets.
        mutable std::mutex m_sqlMutex;
        mutable QHash<QByteArray, QString> m_sqlBySet;
    };

    static constexpr QLatin1String FN_id{"id"};

    SDRecord() = default;
    explicit SDRecord(DecodeTag) {}
    virtual ~SDRecord();
    SDRecord(const SDRecord &) = default;
    SDRecord &operator=(const SDRecord &) = default;
    SDRecord(SDRecord &&) = default;
    SDRecord &operator=(SDRecord &&) = default;

    virtual const Meta &recordMeta() const = 0;

    std::optional<qint64> id() const { return m_id; }
    void setId(std::optional<qint64> id) { m_id = id; }

    // Reads the row into this record; subclasses read their columns and call their base.
    virtual Result<void> decode(const Row &row);
    // Writes every column; subclasses call their base first, then add their columns.
    virtual void encode(ColumnValues &to) const;
    void didInsert(qint64 rowId) { m_id = rowId; }

    // Record operations inside the caller's block.
    Result<void> insert(Database &db, Conflict conflict = Conflict::Abort);
    // All columns of the row whose "id" is this record's; fails when no row has that id.
    Result<void> update(Database &db);
    Result<void> updateColumns(Database &db, const QStringList &columns);
    Result<bool> deleteRow(Database &db);

    // One-shot access helpers: one block of their own, every failure logged at error level.
    // Never call them from inside a block.
    bool insertToDB(DbQueue &queue);
    bool insertToDB();
    bool updateInDB(DbQueue &queue);
    bool updateInDB();

    // The null marker of a result dictionary: "store NULL".
    // A column name as the QString that merged maps are keyed by, made once per name: key maps
    // run for every record of a sync, and a name converted per call costs an allocation each.
    template <const QLatin1String &Name>
    static const QString &key()
    {
        static const QString name(Name);
        return name;
    }

    static QVariant nullValue();
    static bool isNullValue(const QVariant &value);

    // The merge family: moves one field between the server dictionary, the stored row and the
    // result dictionary, in the direction `resType`. Names follow the server keys
    // (`server_field`, `server_fieldUsn`) and the columns (`base_field`, `base_fieldUsn`).
    // A reader failure in INSERT is returned (the record cannot be inserted); UPDATE never
    // returns a reader failure. A missing row or dictionary that the direction needs, and a
    // stored counter that is no 32-bit integer, are returned as errors instead of stopping.

    // A field without a counter of its own (INSERT takes the server text, UPDATE nothing).
    static Result<void> updateField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                    RESULT_TYPE resType, const QString &server_field,
                                    const QString &base_field);
    // A date without a counter.
    static Result<void> updateDateField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                        RESULT_TYPE resType, const QString &server_field,
                                        const QString &base_field);
    // A field with its counter.
    static Result<void> updateField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                    RESULT_TYPE resType, const QString &server_fieldUsn,
                                    const QString &server_field, const QString &base_fieldUsn,
                                    const QString &base_field, EmptyText emptyText = EmptyText::StoresNull);
    // Dated fields: a date, or a term's two dates, under a counter of their own. A date the
    // server sends as not set (or that cannot be read) is stored NULL under the server's counter
    // negated. The upload sends such a date's counter as 0, as for a date never set: an
    // unchanged date must not reach the server as an edit, and a server that settles equal
    // counters by value takes an equal counter without a value for one (it keeps its "not set",
    // raises the counter and so outranks the next real edit on another computer). An edit here
    // raises the counter from the server's number (EntityWithUsn::raiseCounter), so it still
    // outranks the server's copy, as every edit does. Merges compare the server's counter with
    // the stored one's magnitude (datedCounter); a negative counter from the server is read as
    // none (the sign is this client's mark).
    //
    // The stored counter of a date the server sent as not set at `serverCounter`.
    static qint32 notSetCounter(qint32 serverCounter);
    // The number a stored dated counter stands for: its magnitude.
    static qint32 datedCounter(qint32 stored);
    // The counter a dated field uploads: the stored one, or 0 for a date that holds no value
    // and was not changed here.
    static qint32 uploadedDatedCounter(qint32 stored, bool holdsValue);
    // SQL that raises a dated counter column as the record setters do; `column` is a column name
    // of the program's own, never outside text.
    static QString raisedDatedCounterSql(const QString &column);

    // A date with its counter. INSERT of a date that is not set (or unreadable) fails, for the
    // key map to decide, but has already put the counter of a date not set into resDic: a key
    // map that drops the failure stores the column NULL as UPDATE does.
    static Result<void> updateDateField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                        RESULT_TYPE resType, const QString &server_fieldUsn,
                                        const QString &server_field, const QString &base_fieldUsn,
                                        const QString &base_field);
    // A begin and an end date under one counter; a term is never half cleared. INSERT takes
    // the counter even when it fails, as a date does; a term with either date not set is a
    // term not set.
    static Result<void> updateTermField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                        RESULT_TYPE resType, const QString &server_fieldUsn,
                                        const QString &server_fieldBegin, const QString &server_fieldEnd,
                                        const QString &base_fieldUsn, const QString &base_fieldBegin,
                                        const QString &base_fieldEnd);
    // A board's stage list, into and out of the stage table. In UPDATE the board's stages are
    // replaced inside a savepoint: a failed insert rolls the replacement back (the stored stages
    // and the counter stay) and is returned.
    static Result<void> updateArrayField(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                                         RESULT_TYPE resType, const QString &server_fieldUsn,
                                         const QString &server_field, const QString &base_fieldUsn,
                                         const QString &base_field, Database &db);

protected:
    // The value of a stored column as the upload sends it: text (a blob as UTF-8), else a
    // number that converts exactly to 32 bits; nothing otherwise.
    static std::optional<QVariant> uploadValue(const QVariant &stored);

    // A write that must follow the update of `columns` (a tree record's move cuts the parent
    // ring it closed): when needsAfterUpdate answers true, updateColumns runs the update and
    // afterUpdate in one transaction (a savepoint inside the caller's), and a failure of either
    // undoes both.
    virtual bool needsAfterUpdate(const QStringList &columns) const;
    virtual Result<void> afterUpdate(Database &db, const QStringList &columns);

private:
    std::optional<qint64> m_id;
};

} // namespace velmora
