#pragma once

#include "Core/Records/EntityWithName.h"
#include "Core/Records/Record.h"

namespace velmora {

// A coloured, named mark of which a task carries at most one.
class Marker : public Record<Marker, EntityWithName>
{
public:
    class Meta : public EntityWithName::Meta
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
    static constexpr QLatin1String FN_isUppercase{"isUppercase"};
    static constexpr QLatin1String FN_isUppercaseUsn{"isUppercaseUsn"};
    static constexpr QLatin1String FN_backColor{"backColor"};
    static constexpr QLatin1String FN_backColorUsn{"backColorUsn"};
    static constexpr QLatin1String FN_textColor{"textColor"};
    static constexpr QLatin1String FN_textColorUsn{"textColorUsn"};
    static constexpr QLatin1String FN_creatorIsCurrentUser{"creatorIsCurrentUser"};

    explicit Marker(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
