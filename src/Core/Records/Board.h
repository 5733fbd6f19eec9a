#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Records/Record.h"

namespace velmora {

// A kanban board; its stages are Stage rows, its cards Card rows.
class Board : public Record<Board, EntityWithUid>
{
public:
    class Meta : public EntityWithUid::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_name{"name"};
    static constexpr QLatin1String FN_nameUsn{"nameUsn"};
    static constexpr QLatin1String FN_creatorEmail{"EmailCreator"};
    static constexpr QLatin1String FN_parentUid{"parentUid"};
    static constexpr QLatin1String FN_parentUidUsn{"parentUidUsn"};
    static constexpr QLatin1String FN_color{"color"};
    static constexpr QLatin1String FN_colorUsn{"colorUsn"};
    static constexpr QLatin1String FN_admins{"admins"};
    static constexpr QLatin1String FN_adminsUsn{"adminsUsn"};
    static constexpr QLatin1String FN_reads{"reads"};
    static constexpr QLatin1String FN_readsUsn{"readsUsn"};
    static constexpr QLatin1String FN_collapsed{"collapsed"};
    static constexpr QLatin1String FN_collapsedUsn{"collapsedUsn"};
    static constexpr QLatin1String FN_orderNew{"orderNew"};
    static constexpr QLatin1String FN_orderNewUsn{"orderNewUsn"};
    static constexpr QLatin1String FN_showDate{"showDate"};
    static constexpr QLatin1String FN_showDateUsn{"showDateUsn"};
    static constexpr QLatin1String FN_writes{"writes"};
    static constexpr QLatin1String FN_writesUsn{"writesUsn"};
    static constexpr QLatin1String FN_favorite{"favorite"};
    static constexpr QLatin1String FN_favoriteUsn{"favoriteUsn"};
    static constexpr QLatin1String FN_publicLinkStatus{"publicLinkStatus"};
    static constexpr QLatin1String FN_publicLinkStatusUsn{"publiclinkstatusUsn"};
    static constexpr QLatin1String FN_stages{"stages"};
    static constexpr QLatin1String FN_stagesUsn{"stagesUsn"};
    static constexpr QLatin1String FN_creatorIsCurrentUser{"creatorIsCurrentUser"};

    explicit Board(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
