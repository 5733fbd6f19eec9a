#pragma once

#include "Core/Records/EntityForGrouping.h"
#include "Core/Records/Record.h"

namespace velmora {

// A coloured label attached to tasks; tags form a tree.
class Tag : public Record<Tag, EntityForGrouping>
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
    static constexpr QLatin1String FN_backColor{"backColor"};
    static constexpr QLatin1String FN_backColorUsn{"backColorUsn"};
    static constexpr QLatin1String FN_creatorIsCurrentUser{"creatorIsCurrentUser"};

    explicit Tag(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
