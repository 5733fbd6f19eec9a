#pragma once

#include "Core/Records/EntityWithOrder.h"
#include "Core/Records/Record.h"

#include <optional>

namespace velmora {

class DbQueue;
class SDUserDefaults;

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
        // The base's keys, then "Login" (taken on INSERT only), "Title" and "Phone" with their
        // counters (a failure of "Phone" is dropped); on INSERT also the derived isCurrentUser.
        // An empty server title never reaches the NOT NULL column: a new row takes the login,
        // an existing row keeps its title (the counter still follows the server).
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_login { "login" };
    static constexpr QLatin1String FN_title { "title" };
    static constexpr QLatin1String FN_titleUsn { "titleUsn" };
    static constexpr QLatin1String FN_isCurrentUser { "isCurrentUser" };
    static constexpr QLatin1String FN_phone { "phone" };
    static constexpr QLatin1String FN_phoneUsn { "phoneUsn" };

    static constexpr QLatin1String FN_password { "" };

    // An unsaved person: no password or phone, every counter 0, not the signed-in user.
    User(const QString &uid, const QString &login, const QString &title);
    explicit User(DecodeTag tag)
        : Record(tag)
    { }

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
    void setPhone(const std::optional<QString> &value)
    {
        changeTracked(m_phone, value, m_phoneUsn);
    }
    qint32 phoneUsn() const { return m_phoneUsn; }
    void setPhoneUsn(qint32 value) { m_phoneUsn = value; }

    // The account's own row (uid "current_user"); absent when it is missing or the read failed
    // (logged). Enters the queue: never call it inside a block.
    static std::optional<User> currentUser(DbQueue &queue);
    static std::optional<User> currentUser();

    // Whether the signed-in user directs the organisation: the stored texts "Login" and
    // "emailDirector" are both present and equal (exact, case-sensitive). Any thread.
    static bool currentUserIsDirector(const SDUserDefaults &settings);
    static bool currentUserIsDirector();
    // The same with the login as SDUserDefaults::login() answers it.
    static bool userIsDirector(const SDUserDefaults &settings);
    static bool userIsDirector();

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
