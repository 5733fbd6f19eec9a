#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/DataSources/USERS_NAVIGATION_SECTION.h"

#include <QImage>

namespace velmora {

// The tasks between the user and one employee, by relation:
//   ASSIGNED_TO_ME: the employee authored them and the user performs them (no new tasks here);
//   ORDERS_FROM_ME: the user authored them and the employee performs them;
//   STAFF: the employee performs them, whoever authored them.
// A task created in the last two gets the employee as performer. Member (for every relation):
// the node's author login, or else its performer login, is the employee's.
//
// The icon is the employee's photo ("<user uid>_orig.png" in the data folder, scaled to 32 × 32),
// or the image "emp_simple_32" when there is none; it is read at construction and again by
// updateNewDownloadPhotos().
class SDDataSourceFromUser : public SDTaskListDataSource
{
public:
    SDDataSourceFromUser(const QString &userLogin, const QString &userTitle,
        USERS_NAVIGATION_SECTION type, DataSourceContext context = DataSourceContext());

    const QString &userLogin() const { return m_userLogin; }
    USERS_NAVIGATION_SECTION type() const { return m_type; }
    QString userTitle() const;
    void setUserTitle(const QString &title);
    QImage userImage() const;
    void setUserImage(const QImage &image);
    // Reads the employee's photo again (after a photo download).
    void updateNewDownloadPhotos();

    QString title() const override;
    void setTitle(const QString &newTitle) override;
    QString className() const override;
    // The class name, "_" and the employee's login.
    QString itentity() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override;
    void setDefaultValues(Task &task) const override;
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;

    static constexpr int kIconSize = 32;

private:
    QImage loadPhoto() const;

    const QString m_userLogin;
    const USERS_NAVIGATION_SECTION m_type;
    QString m_userTitle; // under m_mutex
    QImage m_userImage; // under m_mutex; null: no photo
};

} // namespace velmora
