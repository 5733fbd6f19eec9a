#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Records/Record.h"

namespace velmora {

// One attached file whose bytes are held on this computer.
class File : public Record<File, EntityWithUid>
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

    static constexpr QLatin1String FN_creatorEmail{"creatorEmail"};
    static constexpr QLatin1String FN_fileName{"fileName"};
    static constexpr QLatin1String FN_fileSize{"fileSize"};
    static constexpr QLatin1String FN_error_code{"error_code"};
    static constexpr QLatin1String FN_existMini{"existMini"};

    explicit File(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
