#pragma once

#include "ViewControllers/SelectViewMVC/FirstSelectedTask.h"
#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"

#include <optional>
#include <vector>

namespace velmora {

class Board;
class Card;
class Database;
class DbQueue;
class Project;
class Task;
class User;

// The employee pick list, two-line rows (name, e-mail, photo). Assigning (single choice, the
// assign order), granting access and adding members (multiple choice with OK). The rows are read
// once, on a worker: the list opens at once and fills when they arrive (loaded()), the photos
// already decoded at the size shown; the search field filters them in memory, so thousands of
// rows stay instant. What a constructor needs of its record is copied when it is made.
class SDUserSelectView : public SelectViewMVC
{
    Q_OBJECT
public:
    // Assign a task: its performer chosen unless that is the signed-in user.
    SDUserSelectView(DbQueue &queue, const Task &forTask, QWidget *parent = nullptr);
    // Assign a card: its responsible user chosen.
    SDUserSelectView(DbQueue &queue, const Card &forCard, QWidget *parent = nullptr);
    // Access to a task: every employee but the signed-in user; those in the list chosen (the
    // author when there is no list; nobody for the empty text).
    SDUserSelectView(DbQueue &queue, const Task &forTask, const std::optional<QString> &sharedAccess,
        QWidget *parent = nullptr);
    // Members to add: employees but the signed-in user who are neither creator nor members.
    SDUserSelectView(DbQueue &queue, const Project &forProject,
        const std::optional<QString> &sharedUsers, QWidget *parent = nullptr);
    SDUserSelectView(DbQueue &queue, const Board &forBoard,
        const std::optional<QString> &sharedUsers, QWidget *parent = nullptr);
    // The assign list, single choice, nothing chosen.
    explicit SDUserSelectView(DbQueue &queue, QWidget *parent = nullptr);
    // The assign list, multiple choice ("access"; the flag changes nothing).
    SDUserSelectView(DbQueue &queue, bool access, QWidget *parent = nullptr);
    // The given users, single choice.
    explicit SDUserSelectView(const std::vector<User> &users, QWidget *parent = nullptr);
    // Assign (`access` false) or access (true) for a selection, as for its first selected task,
    // read with the rows.
    SDUserSelectView(DbQueue &queue, const FirstSelectedTask &first, bool access,
        QWidget *parent = nullptr);

private:
    struct Rows
    {
        std::vector<SDSelectViewItemPtr> rows;
        std::vector<SDSelectViewItemPtr> chosen;
    };
    // Reads the rows and the choice inside the list's block.
    using Read = std::function<Result<Rows>(Database &db, qreal photoRatio)>;
    SDUserSelectView(DbQueue &queue, bool multiple, const QString &titleKey, Read read,
        QWidget *parent);
    SDUserSelectView(std::vector<SDSelectViewItemPtr> rows, QWidget *parent);
    static Read assign(const std::optional<QString> &email);
    static Read access(const QString &list);
    static Read ofFirst(const FirstSelectedTask &first, bool access);
    static Read members(const QString &creator, const std::optional<QString> &list);
};

} // namespace velmora
