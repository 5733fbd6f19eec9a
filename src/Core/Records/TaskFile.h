#pragma once

#include "Core/Records/EntityWithOrder.h"
#include "Core/Records/Record.h"

namespace velmora {

// The link of one attached file to one task.
class TaskFile : public Record<TaskFile, EntityWithOrder>
{
public:
    class Meta : public EntityWithOrder::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        void alterColumns(TableDefinition &t, MIGRATION_VERSION version) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_taskUid{"taskUid"};
    static constexpr QLatin1String FN_fileUid{"fileUid"};
    static constexpr QLatin1String FN_creatorEmail{"creatorEmail"};
    static constexpr QLatin1String FN_fileName{"fileName"};
    static constexpr QLatin1String FN_fileNameUsn{"fileNameUsn"};
    static constexpr QLatin1String FN_fileSize{"fileSize"};
    static constexpr QLatin1String FN_fileSizeUsn{"fileSizeUsn"};
    static constexpr QLatin1String FN_fileVersion{"fileVersion"};
    static constexpr QLatin1String FN_fileVersionUsn{"fileVersionUsn"};
    static constexpr QLatin1String FN_createDate{"createDate"};

    explicit TaskFile(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
