#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Records/Record.h"

namespace velmora {

// One item on a kanban board.
class Card : public Record<Card, EntityWithUid>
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
    static constexpr QLatin1String FN_board{"board"};
    static constexpr QLatin1String FN_boardUsn{"boardUsn"};
    static constexpr QLatin1String FN_comment{"comment"};
    static constexpr QLatin1String FN_commentUsn{"commentUsn"};
    static constexpr QLatin1String FN_contact{"contact"};
    static constexpr QLatin1String FN_contactUsn{"contactUsn"};
    static constexpr QLatin1String FN_cost{"cost"};
    static constexpr QLatin1String FN_costUsn{"costUsn"};
    static constexpr QLatin1String FN_orderNew{"orderNew"};
    static constexpr QLatin1String FN_orderNewUsn{"orderNewUsn"};
    static constexpr QLatin1String FN_coverFile{"coverFile"};
    static constexpr QLatin1String FN_coverUsn{"coverUsn"};
    static constexpr QLatin1String FN_createDate{"createDate"};
    static constexpr QLatin1String FN_dateMove{"dateMove"};
    static constexpr QLatin1String FN_dateMoveUsn{"dateMoveUsn"};
    static constexpr QLatin1String FN_stage{"stage"};
    static constexpr QLatin1String FN_stageUsn{"stageUsn"};
    static constexpr QLatin1String FN_status{"status"};
    static constexpr QLatin1String FN_statusUsn{"statusUsn"};
    static constexpr QLatin1String FN_user{"user"};
    static constexpr QLatin1String FN_userUsn{"userUsn"};
    static constexpr QLatin1String FN_coverSizeY{"CoverSizeY"};
    static constexpr QLatin1String FN_coverSizeX{"CoverSizeX"};
    static constexpr QLatin1String FN_coverColor{"coverColor"};

    explicit Card(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
