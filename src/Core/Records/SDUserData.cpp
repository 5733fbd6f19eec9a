/*
 * Builds the query for one user with the photo path joined in, and reads that path before passing
 * the rest of the row to User's decoder.
 */
#include "Core/Records/SDUserData.h"

#include "Core/Records/RowRead.h"

namespace velmora {

SDUserData::Query SDUserData::getSql(const QString &userUid)
{
    return {QStringLiteral("select u.*, userPhoto.pathToFile as pathToFile  from Users u  left join UserPhotos "
                           "userPhoto on userPhoto.userUid = u.uid where u.uid = ?"),
            {userUid}};
}

Result<void> SDUserData::decode(const Row &row)
{
    Result<std::optional<QString>> path = RowRead::optionalText(row, FN_pathToFile);
    if (!path.ok())
        return path.error();
    m_pathToFile = *path;
    // The photo column is read first, so a bad value there ends the decode before any user column
    // is read.
    return User::decode(row);
}

} // namespace velmora
