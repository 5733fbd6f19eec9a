/*
 * Stores one organisation member in the table "Employees": e-mail, name and the signed-in flag are
 * created with the table, and the step to v5 adds a phone column. decode() and encode() map these
 * fields to a row and back, and each hands the inherited columns to SDRecord.
 */
#include "Core/Records/Employee.h"

#include "Core/Database/TableDefinition.h"
#include "Core/Records/RowRead.h"

namespace velmora {

const Employee::Meta &Employee::meta()
{
    // One Meta object is shared by every Employee and built on first use.
    static const Meta instance {};
    return instance;
}

QString Employee::Meta::databaseTableName() const
{
    return QStringLiteral("Employees");
}

std::optional<QString> Employee::Meta::roza() const
{
    return std::nullopt;
}

QString Employee::Meta::shortLabel() const
{
    return QString();
}

void Employee::Meta::createColumns(TableDefinition &t) const
{
    SDRecord::Meta::createColumns(t);
    t.column(FN_email, QStringLiteral("TEXT")).notNull();
    t.column(FN_name, QStringLiteral("TEXT")).notNull();
    t.column(FN_isCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

void Employee::Meta::alterColumns(TableDefinition &t, MIGRATION_VERSION version) const
{
    SDRecord::Meta::alterColumns(t, version);
    // Only the step to v5 adds the phone column, and the column has no NOT NULL, so rows already
    // in the table get NULL there.
    if (version == MIGRATION_VERSION::v5) {
        t.column(FN_phone, QStringLiteral("TEXT"));
    }
}

Employee::Employee(const QString &email, const QString &name, bool isCurrentUser,
    const std::optional<QString> &phone)
    : m_email(email)
    , m_name(name)
    , m_isCurrentUser(isCurrentUser)
    , m_phone(phone)
{ }

bool Employee::isEqual(const Employee *other) const
{
    return other && m_email == other->m_email && m_name == other->m_name
        && m_isCurrentUser == other->m_isCurrentUser;
}

Result<void> Employee::decode(const Row &row)
{
    // Every column is read before any field is set, so a failed read returns its error and leaves
    // the member as it was. The inherited columns are decoded last.
    Result<QString> email = RowRead::text(row, FN_email);
    if (!email.ok())
        return email.error();
    Result<QString> name = RowRead::text(row, FN_name);
    if (!name.ok())
        return name.error();
    Result<bool> isCurrentUser = RowRead::boolean(row, FN_isCurrentUser);
    if (!isCurrentUser.ok())
        return isCurrentUser.error();
    Result<std::optional<QString>> phone = RowRead::optionalText(row, FN_phone);
    if (!phone.ok())
        return phone.error();
    m_email = *email;
    m_name = *name;
    m_isCurrentUser = *isCurrentUser;
    m_phone = *phone;
    return SDRecord::decode(row);
}

void Employee::encode(ColumnValues &to) const
{
    SDRecord::encode(to);
    to.put(FN_email, m_email);
    to.put(FN_name, m_name);
    to.put(FN_isCurrentUser, m_isCurrentUser);
    // A missing phone is written as a null QVariant, so the column holds NULL rather than an empty
    // text.
    to.put(FN_phone, m_phone ? QVariant(*m_phone) : QVariant());
}

} // namespace velmora
