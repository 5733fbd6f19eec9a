#pragma once

#include "Core/Records/EntityHasChildren.h"

#include <optional>

namespace velmora {

// A tree record with three three-state marks (absent, false, true) used to group and show
// entities, each with its counter. The marks have plain setters: code that changes one locally
// raises its counter and sets usn to 0 itself.
class EntityForGrouping : public EntityHasChildren
{
public:
    class Meta : public EntityHasChildren::Meta
    {
    public:
        void createColumns(TableDefinition &t) const override;
        // The base's mapping (its error ends this one), then "Favorite", "Group", "Show" with
        // their counters, each on its own: an error of one is dropped.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                               RESULT_TYPE resType) const override;
    };

    static constexpr QLatin1String FN_isFavorite{"isFavorite"};
    static constexpr QLatin1String FN_isFavoriteUsn{"isFavoriteUsn"};
    static constexpr QLatin1String FN_isGroup{"isGroup"};
    static constexpr QLatin1String FN_isGroupUsn{"isGroupUsn"};
    static constexpr QLatin1String FN_isShow{"isShow"};
    static constexpr QLatin1String FN_isShowUsn{"isShowUsn"};

    EntityForGrouping(const QString &uid, const QString &name) : EntityHasChildren(uid, name) {}
    explicit EntityForGrouping(DecodeTag tag) : EntityHasChildren(tag) {}

    std::optional<bool> isFavorite() const { return m_isFavorite; }
    void setIsFavorite(std::optional<bool> value) { m_isFavorite = value; }
    qint32 isFavoriteUsn() const { return m_isFavoriteUsn; }
    void setIsFavoriteUsn(qint32 value) { m_isFavoriteUsn = value; }
    std::optional<bool> isGroup() const { return m_isGroup; }
    void setIsGroup(std::optional<bool> value) { m_isGroup = value; }
    qint32 isGroupUsn() const { return m_isGroupUsn; }
    void setIsGroupUsn(qint32 value) { m_isGroupUsn = value; }
    std::optional<bool> isShow() const { return m_isShow; }
    void setIsShow(std::optional<bool> value) { m_isShow = value; }
    qint32 isShowUsn() const { return m_isShowUsn; }
    void setIsShowUsn(qint32 value) { m_isShowUsn = value; }

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    std::optional<bool> m_isFavorite;
    qint32 m_isFavoriteUsn = 0;
    std::optional<bool> m_isGroup;
    qint32 m_isGroupUsn = 0;
    std::optional<bool> m_isShow;
    qint32 m_isShowUsn = 0;
};

} // namespace velmora
