/*
 * Lists the tasks between the user and one employee, choosing the SQL condition by the relation
 * type fixed at construction. The employee's login is const and drives the condition, the
 * membership test, the identity and the default performer, so those paths take no lock. The title
 * and the photo can change later and are read and written under m_mutex. The photo is loaded from
 * the cache and the data folder at construction and again by updateNewDownloadPhotos. The icon
 * falls back to a named image when no photo is loaded.
 */
#include "Core/DataSources/SDDataSourceFromUser.h"

#include "Core/Files/DataFolder.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskDataUser.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/ImageUtils.h"

#include <QFileInfo>

namespace velmora {

SDDataSourceFromUser::SDDataSourceFromUser(const QString &userLogin, const QString &userTitle,
    USERS_NAVIGATION_SECTION type, DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
    , m_userLogin(userLogin)
    , m_type(type)
    , m_userTitle(userTitle)
{
    // The member is written directly here, while construction is still under way; later reloads go
    // through setUserImage, which locks.
    m_userImage = loadPhoto();
}

QString SDDataSourceFromUser::userTitle() const
{
    std::lock_guard lock(m_mutex);
    return m_userTitle;
}

void SDDataSourceFromUser::setUserTitle(const QString &title)
{
    std::lock_guard lock(m_mutex);
    m_userTitle = title;
}

QImage SDDataSourceFromUser::userImage() const
{
    std::lock_guard lock(m_mutex);
    return m_userImage;
}

void SDDataSourceFromUser::setUserImage(const QImage &image)
{
    std::lock_guard lock(m_mutex);
    m_userImage = image;
}

void SDDataSourceFromUser::updateNewDownloadPhotos()
{
    // The file read and the scaling run outside the lock, and only storing the finished image
    // takes m_mutex.
    setUserImage(loadPhoto());
}

QImage SDDataSourceFromUser::loadPhoto() const
{
    // An employee the cache does not hold has no photo; the data folder refuses any uid that is
    // not uid-shaped, so server data never names a file outside it.
    const SDTaskDataUserPtr user = context().cache().getUnsafeUser(m_userLogin);
    if (!user)
        return QImage();
    const std::optional<QString> path
        = context().dataFolder().userPhotoOriginalPath(user->getUid());
    if (!path || !QFileInfo::exists(*path))
        return QImage();
    const QImage photo(*path);
    // The photo is scaled to kIconSize by kIconSize (32 × 32). A failed resize gives a null image,
    // which getDataSourceIcon replaces with the fallback name.
    const std::optional<QImage> scaled = ImageUtils::resize(photo, QSize(kIconSize, kIconSize));
    return scaled ? *scaled : QImage();
}

QString SDDataSourceFromUser::title() const
{
    return userTitle();
}

void SDDataSourceFromUser::setTitle(const QString &newTitle)
{
    setUserTitle(newTitle);
}

QString SDDataSourceFromUser::className() const
{
    return QStringLiteral("SDDataSourceFromUser");
}

QString SDDataSourceFromUser::itentity() const
{
    // For example, login "x" gives "SDDataSourceFromUser_x".
    return className() + QLatin1Char('_') + m_userLogin;
}

TaskListSql SDDataSourceFromUser::additionalConditionWithPrifixT() const
{
    TaskListSql condition;
    // Each branch binds the login as a parameter instead of splicing it into the SQL text.
    switch (m_type) {
    case USERS_NAVIGATION_SECTION::ASSIGNED_TO_ME:
        condition << QStringLiteral(" (t.customerEmail = ");
        condition.bind(m_userLogin);
        condition << QStringLiteral(" and t.performerIsCurrentUser and t.existPerformer) ");
        break;
    case USERS_NAVIGATION_SECTION::ORDERS_FROM_ME:
        condition << QStringLiteral(" (t.performerEmail = ");
        condition.bind(m_userLogin);
        condition << QStringLiteral(" and t.customerIsCurrentUser and not "
                                    "t.performerIsCurrentUser and t.existPerformer) ");
        break;
    case USERS_NAVIGATION_SECTION::STAFF:
        // STAFF has no author test, so tasks the employee performs for anyone match.
        condition << QStringLiteral(" t.performerEmail = ");
        condition.bind(m_userLogin);
        condition << QStringLiteral(" ");
        break;
    }
    return condition;
}

bool SDDataSourceFromUser::canAddTasks() const
{
    return m_type != USERS_NAVIGATION_SECTION::ASSIGNED_TO_ME;
}

void SDDataSourceFromUser::setDefaultValues(Task &task) const
{
    // In ASSIGNED_TO_ME the employee is the author, so the performer is left as the task already
    // has it.
    if (m_type != USERS_NAVIGATION_SECTION::ASSIGNED_TO_ME)
        task.setPerformerEmail(m_userLogin);
}

bool SDDataSourceFromUser::taskEnteredInDataSource(const QString &uid) const
{
    // This test is looser than the SQL. A match on either the author login or the performer login
    // is enough, whatever the relation type and whether the user takes part.
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    const std::optional<QString> customer = node->getCustomerEmail();
    if (customer && *customer == m_userLogin)
        return true;
    const std::optional<QString> performer = node->getPerformerEmail();
    return performer && *performer == m_userLogin;
}

SDDataSourceIcon SDDataSourceFromUser::getDataSourceIcon() const
{
    // A null image means no photo file was found or it could not be scaled.
    const QImage image = userImage();
    if (image.isNull())
        return { QStringLiteral("emp_simple_32"), {} };
    return { QString(), image };
}

} // namespace velmora
