#pragma once

#include "Core/Records/SDRecord.h"
#include "Core/Records/Record.h"

namespace velmora {

// One member of the signed-in user's organisation, as the server last reported it.
class Employee : public Record<Employee, SDRecord>
{
public:
    class Meta : public SDRecord::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        void alterColumns(TableDefinition &t, MIGRATION_VERSION version) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_email{"email"};
    static constexpr QLatin1String FN_name{"name"};
    static constexpr QLatin1String FN_isCurrentUser{"isCurrentUser"};
    static constexpr QLatin1String FN_phone{"phone"};

    explicit Employee(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
