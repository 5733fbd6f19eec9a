#pragma once

#include "Core/Utils/Result.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace velmora {

class DataFolder;
class Database;
class DbQueue;

// The members of the signed-in user's organisation as the screens list them: one row per
// employee, joined with its users row (uid, title, order) and its photo, in the Staff order
// (the user's order value, people without one last, then name and e-mail). The navigator's
// Staff section, the task panel, the board, the day planner and the dashboard all read the
// colleagues here, so none of them reaches into another screen for them.
//
// Thread: the queries run in the caller's block or enter the given queue (never from inside a
// block); photo() reads a file and may run on any thread.
class Colleagues
{
public:
    struct Colleague
    {
        std::optional<qint64> id; // the employee row
        std::optional<QString> uid; // the users row; none for a member without one
        QString email;
        QString name; // the users row's title, else the employee's name
        std::optional<QString> userImageFile; // a bare file name in the data folder
        qint64 orderInt = kUnordered;
    };

    static constexpr qint64 kUnordered = 1000000;

    // The Staff query: columns orderInt, email, id, uid, name, userImageFile. A person with two
    // photo rows (a stored and a pending one) is listed once, with the stored photo.
    static QString staffSql();

    static Result<std::vector<Colleague>> staff(Database &db);
    // Empty when the read failed (logged).
    static std::vector<Colleague> staff(DbQueue &queue);

    // The colleague's photo from the data folder at `side` × `side` points; a null image when
    // none is stored or the file cannot be read. The stored name never leaves the data folder.
    static QImage photo(const std::optional<QString> &userImageFile, const DataFolder &folder,
        int side);
};

} // namespace velmora
