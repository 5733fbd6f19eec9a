#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/SDRecord.h"

#include <optional>

namespace velmora {

class Database;
class DbQueue;

// One column of a kanban board. Stages travel inside their board's server object (its
// "Stages" list) and are kept here as rows, one per stage, with the board's uid. A stage has no
// removal table: a removed stage reaches the server as its board's shorter stage list.
class Stage : public Record<Stage, SDRecord>
{
public:
    class Meta : public SDRecord::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        // "UID", "Name", "Color" as plain copies (a stage's changes reach the server through
        // its board's stage list).
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_uid { "uid" };
    static constexpr QLatin1String FN_name { "name" };
    static constexpr QLatin1String FN_color { "color" };
    static constexpr QLatin1String FN_boardUid { "boardUid" };
    static constexpr QLatin1String FN_orderNew { "orderNew" };

    Stage(const QString &uid, const QString &name, const QString &boardUid,
        const std::optional<QString> &color, std::optional<double> orderNew);
    explicit Stage(DecodeTag tag)
        : Record(tag)
    { }

    const QString &uid() const { return m_uid; }
    void setUid(const QString &value) { m_uid = value; }
    const QString &name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    const std::optional<QString> &color() const { return m_color; }
    void setColor(const std::optional<QString> &value) { m_color = value; }
    const QString &boardUid() const { return m_boardUid; }
    void setBoardUid(const QString &value) { m_boardUid = value; }
    std::optional<double> orderNew() const { return m_orderNew; }
    void setOrderNew(std::optional<double> value) { m_orderNew = value; }

    // A new, unsaved stage: an absent colour is stored as the empty text; the order places it
    // after all stages of all boards (`orderBottom`), or before them. `db` is the caller's open
    // database when it is inside a block, else null (the queue is entered).
    static Stage newStage(const QString &uid, const QString &name, const QString &boardUid,
        const std::optional<QString> &color, bool orderBottom = true, Database *db = nullptr);

    // The order of a new stage: the greatest "orderNew" of all stages + 1 (`asc`), or the
    // smallest - 1; 1 when there is no stage.
    static Result<double> calcNextOrderNew(bool asc, Database &db);
    // The same through the queue; 1 when the read fails (logged). Never call it inside a block.
    static double calcNextOrderNew(bool asc, DbQueue &queue);
    static double calcNextOrderNew(bool asc);

    // Puts the board's stages, as upload dictionaries in their order, under `parentName` of the
    // result dictionary `to`. False (nothing put) when the read failed, which is logged.
    static bool addObjectsToJSON(
        QVariantMap &to, const QString &parentName, const QString &boardUid, Database &db);

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_uid;
    QString m_name;
    std::optional<QString> m_color;
    QString m_boardUid;
    std::optional<double> m_orderNew;
};

} // namespace velmora
