#pragma once

#include "Core/Records/SDRecord.h"
#include "Core/Records/Record.h"

#include <optional>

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

    static constexpr QLatin1String FN_email { "email" };
    static constexpr QLatin1String FN_name { "name" };
    static constexpr QLatin1String FN_isCurrentUser { "isCurrentUser" };
    static constexpr QLatin1String FN_phone { "phone" };

    // An unsaved member without a row id.
    Employee(const QString &email, const QString &name, bool isCurrentUser,
        const std::optional<QString> &phone);
    explicit Employee(DecodeTag tag)
        : Record(tag)
    { }

    const QString &email() const { return m_email; }
    void setEmail(const QString &value) { m_email = value; }
    const QString &name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    bool isCurrentUser() const { return m_isCurrentUser; }
    void setIsCurrentUser(bool value) { m_isCurrentUser = value; }
    const std::optional<QString> &phone() const { return m_phone; }
    void setPhone(const std::optional<QString> &value) { m_phone = value; }

    // Whether the organisation's list still holds the same member: e-mail, name and the
    // signed-in flag compare equal (exactly); phone and row id are not compared. False for none.
    bool isEqual(const Employee *other) const;

    // A row written before the phone column existed reads with no phone.
    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_email;
    QString m_name;
    bool m_isCurrentUser = false;
    std::optional<QString> m_phone;
};

} // namespace velmora
