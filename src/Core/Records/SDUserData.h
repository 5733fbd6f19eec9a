#pragma once

#include "Core/Records/User.h"

#include <QVariantList>

#include <optional>

namespace velmora {

// Read-only projection for the main window: a user with the path of the user's photo file,
// from one query joining "users" with "UserPhotos".
class SDUserData : public Record<SDUserData, User>
{
public:
    // The statement text and the values bound to its placeholders.
    struct Query
    {
        QString sql;
        QVariantList args;
    };

    static constexpr QLatin1String FN_pathToFile{"pathToFile"};

    static const User::Meta &meta() { return User::meta(); }

    explicit SDUserData(DecodeTag tag) : Record(tag) {}

    // The query of one user; the uid is bound, so any text is safe (the left join keeps a user
    // without a photo row, whose pathToFile is then absent).
    static Query getSql(const QString &userUid);

    const std::optional<QString> &pathToFile() const { return m_pathToFile; }
    void setPathToFile(const std::optional<QString> &value) { m_pathToFile = value; }

    Result<void> decode(const Row &row) override;

private:
    std::optional<QString> m_pathToFile;
};

} // namespace velmora
