#pragma once

#include "Core/Records/EntityForGrouping.h"
#include "Core/Records/Record.h"

namespace velmora {

// A project grouping tasks; projects form a tree.
class Project : public Record<Project, EntityForGrouping>
{
public:
    class Meta : public EntityForGrouping::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_creatorEmail{"creatorEmail"};
    static constexpr QLatin1String FN_sharedUsers{"sharedUsers"};
    static constexpr QLatin1String FN_sharedUsersUsn{"sharedUsersUsn"};
    static constexpr QLatin1String FN_isQuiet{"isQuiet"};
    static constexpr QLatin1String FN_isQuietUsn{"isQuietUsn"};
    static constexpr QLatin1String FN_isClosed{"isClosed"};
    static constexpr QLatin1String FN_isClosedUsn{"isClosedUsn"};
    static constexpr QLatin1String FN_creatorIsCurrentUser{"creatorIsCurrentUser"};

    explicit Project(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
