#pragma once

#include "Core/Records/SDRecord.h"
#include "Core/Records/Record.h"

namespace velmora {

// The transfer state of one person's photo and the names of its two local files.
class UserPhoto : public Record<UserPhoto, SDRecord>
{
public:
    class Meta : public SDRecord::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_userUid{"userUid"};
    static constexpr QLatin1String FN_photoUsn{"photoUsn"};
    static constexpr QLatin1String FN_flag{"flag"};
    static constexpr QLatin1String FN_error_code{"error_code"};
    static constexpr QLatin1String FN_pathToFile{"pathToFile"};
    static constexpr QLatin1String FN_pathToOrigFile{"pathToOrigFile"};
    static constexpr QLatin1String FN_fileSize{"fileSize"};

    explicit UserPhoto(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
