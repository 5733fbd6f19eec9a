#pragma once

#include "Core/Records/EntityWithOrder.h"
#include "Core/Records/Record.h"

#include <optional>

namespace velmora {

// A person the account's records name by e-mail login: the signed-in account itself (uid
// "current_user") and every colleague the server lists.
class User : public Record<User, EntityWithOrder>
{
public:
    class Meta : public EntityWithOrder::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        void alterColumns(TableDefinition &t, MIGRATION_VERSION version) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_login{"login"};
    static constexpr QLatin1String FN_title{"title"};
    static constexpr QLatin1String FN_titleUsn{"titleUsn"};
    static constexpr QLatin1String FN_isCurrentUser{"isCurrentUser"};
    static constexpr QLatin1String FN_phone{"phone"};
    static constexpr QLatin1String FN_phoneUsn{"phoneUsn"};

    User(const QString &uid, const QString &login, const QString &title);
    explicit User(DecodeTag tag) : Record(tag) {}

    const QString &login() const { return m_login; }
    void setLogin(const QString &value) { m_login = value; }
    // Held in memory only: never read from a row, written or sent.
    const std::optional<QString> &password() const { return m_password; }
    void setPassword(const std::optional<QString> &value) { m_password = value; }
    const QString &title() const { return m_title; }
    // Follows the change rule.
    void setTitle(const QString &value) { changeTracked(m_title, value, m_titleUsn); }
    qint32 titleUsn() const { return m_titleUsn; }
    void setTitleUsn(qint32 value) { m_titleUsn = value; }
    bool isCurrentUser() const { return m_isCurrentUser; }
    void setIsCurrentUser(bool value) { m_isCurrentUser = value; }
    const std::optional<QString> &phone() const { return m_phone; }
    // Follows the change rule (absent counts as a value).
    void setPhone(const std::optional<QString> &value) { changeTracked(m_phone, value, m_phoneUsn); }
    qint32 phoneUsn() const { return m_phoneUsn; }
    void setPhoneUsn(qint32 value) { m_phoneUsn = value; }

    // A NULL title reads as the login.
    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_login;
    std::optional<QString> m_password;
    QString m_title;
    qint32 m_titleUsn = 0;
    bool m_isCurrentUser = false;
    std::optional<QString> m_phone;
    qint32 m_phoneUsn = 0;
};

} // namespace velmora
