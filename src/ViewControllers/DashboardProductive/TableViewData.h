#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// One dashboard row: an employee of the staff list with the figures counted for the period.
//
// A value; the aggregation builds it on any thread, the window reads it on the GUI thread.
struct TableViewData
{
    // One dated point of the employee: the counted assignments of one date and time, summed.
    struct DateInfo
    {
        // "customeremail" of the last assignment merged into the point.
        QString customer;
        // UTC.
        QDateTime date;
        double positive = 0;
        double negative = 0;
    };

    std::optional<QString> userUid;
    std::optional<QString> userEmail;
    std::optional<QString> userName;
    // The employee's photo; null when there is none (the row then draws its placeholder).
    QImage userAvatar;
    double positive = 0;
    double negative = 0;
    // 0 to 100, not rounded.
    double procent = 0;
    // True: the row is tall and shows its chart.
    bool collapsed = false;
    QList<DateInfo> dateInfo;
    // The employee's index in the staff list; rows are sorted by it.
    int orderInt = 0;
};

// One employee as the staff list shows it, in the list's order.
struct ProductiveStaffRow
{
    // The user record's uid; none for an employee without one.
    std::optional<QString> uid;
    QString email;
    QString name;
    // Read off the GUI thread; null when the employee has no readable photo.
    QImage avatar;
};

} // namespace velmora
