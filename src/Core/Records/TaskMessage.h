#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Records/Record.h"

namespace velmora {

// One text message of a task's chat.
class TaskMessage : public Record<TaskMessage, EntityWithUid>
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
        void alterColumns(TableDefinition &t, MIGRATION_VERSION version) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_taskUid{"taskUid"};
    static constexpr QLatin1String FN_creatorEmail{"creatorEmail"};
    static constexpr QLatin1String FN_msg{"msg"};
    static constexpr QLatin1String FN_msgUsn{"msgUsn"};
    static constexpr QLatin1String FN_isDeleted{"isDeleted"};
    static constexpr QLatin1String FN_isDeletedUsn{"isDeletedUsn"};
    static constexpr QLatin1String FN_createDate{"createDate"};
    static constexpr QLatin1String FN_modifyDate{"modifyDate"};
    static constexpr QLatin1String FN_nowDownloaded{"nowDownloaded"};
    static constexpr QLatin1String FN_quoteUID{"quoteUID"};

    explicit TaskMessage(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
