/*
 * Builds the employee pick lists for tasks, cards, projects and boards. Each constructor that
 * reads the database turns its record into a Read: a function that takes a database and the
 * screen's pixel ratio and returns the rows and the preselected items. It hands that Read to the
 * private constructor, which runs it on a worker through loadOnWorker and fills the list when it
 * arrives. assign, access and members choose which SDUserSelectCellData query runs. ofFirst reads
 * the first selected task in the same block and then delegates to assign or access. The
 * constructors taking rows or users fill the list at once, with no worker.
 */
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"

#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/Project.h"
#include "Core/Records/SDUserSelectCellData.h"
#include "Core/Records/User.h"
#include "Core/Task/Task.h"
#include "ViewControllers/SelectViewMVC/UserSelectCellItem.h"
#include "ViewControllers/SelectViewMVC/UserSelectViewItem.h"

namespace velmora {

namespace {

// Wraps each cell data row in a UserSelectCellItem with its photo prepared for photoRatio. `rows`
// is taken by value so each row can be moved into its item rather than copied.
std::vector<SDSelectViewItemPtr> wrap(std::vector<SDUserSelectCellData> rows, qreal photoRatio)
{
    std::vector<SDSelectViewItemPtr> items;
    items.reserve(rows.size());
    for (SDUserSelectCellData &row : rows)
        items.push_back(UserSelectCellItem::withPhoto(std::move(row), photoRatio));
    return items;
}

} // namespace

namespace {

// The performer a task's assign list chooses: none when the signed-in user performs it.
std::optional<QString> chosenPerformer(const Task &task)
{
    // A task with no performer also yields nullopt, so nothing is preselected. Otherwise the
    // performer's e-mail goes to assign as the one chosen.
    return task.existPerformer() && !task.performerIsCurrentUser() ? task.performerEmail()
                                                                    : std::nullopt;
}

// The people a task is shared with: its list, or its author when it has none.
QString sharedWith(const Task &task, const std::optional<QString> &sharedAccess)
{
    // value_or keeps a present but empty list as it is, so nobody is chosen for it. Only a missing
    // list falls back to the customer's e-mail.
    return sharedAccess.value_or(task.customerEmail());
}

} // namespace

// The e-mail is captured by value, so the Read stays usable after the caller's optional is gone.
SDUserSelectView::Read SDUserSelectView::assign(const std::optional<QString> &email)
{
    return [email](Database &db, qreal ratio) -> Result<Rows> {
        Result<SDUserSelectCellData::Assignable> read
            = SDUserSelectCellData::allUsersAsignToCellData(db, email);
        if (!read.ok())
            return read.error();
        // Binds by reference into the result, so the rows and the chosen user can be moved out
        // instead of copied.
        auto &[rows, chosen] = read.value();
        // The preselection starts empty and gets its single item only when the query returned the
        // chosen user.
        Rows out { wrap(std::move(rows), ratio), {} };
        if (chosen)
            out.chosen.push_back(UserSelectCellItem::withPhoto(std::move(*chosen), ratio));
        return out;
    };
}

// The query returns every row plus the subset named in `list`. Both are wrapped at the same ratio,
// and the subset becomes the preselection.
SDUserSelectView::Read SDUserSelectView::access(const QString &list)
{
    return [list](Database &db, qreal ratio) -> Result<Rows> {
        Result<SDUserSelectCellData::Members> read
            = SDUserSelectCellData::allUsersExludeUsersEmail(db, list);
        if (!read.ok())
            return read.error();
        auto &[all, chosen] = read.value();
        return Rows { wrap(std::move(all), ratio), wrap(std::move(chosen), ratio) };
    };
}

SDUserSelectView::Read SDUserSelectView::members(
    const QString &creator, const std::optional<QString> &list)
{
    // The exclusion text is the creator alone, or the creator, "..", then the list when a
    // non-empty list is given. For example, creator "c" and list "m" give "c..m". There is no
    // preselection: these rows are only candidates to add.
    QString exclude = creator;
    if (list && !list->isEmpty())
        exclude += QStringLiteral("..") + *list;
    return [exclude](Database &db, qreal ratio) -> Result<Rows> {
        Result<std::vector<SDUserSelectCellData>> rows
            = SDUserSelectCellData::allUsersExludeUsersEmails(db, exclude);
        if (!rows.ok())
            return rows.error();
        return Rows { wrap(std::move(rows.value()), ratio), {} };
    };
}

SDUserSelectView::Read SDUserSelectView::ofFirst(const FirstSelectedTask &first, bool sharing)
{
    // The FirstSelectedTask is copied into the Read, so the task is read on the worker in the same
    // block as the rows. A failed task read returns its error, and the list then shows a read
    // failure.
    return [first, sharing](Database &db, qreal ratio) -> Result<Rows> {
        Result<Task> task = first.read(db);
        if (!task.ok())
            return task.error();
        // The inner Read is built from the task just read and called at once, with the same
        // database and ratio.
        return sharing ? access(sharedWith(*task, task->sharedAccess()))(db, ratio)
                       : assign(chosenPerformer(*task))(db, ratio);
    };
}

// The choice goes in with the rows: the list decides then whether its Clear/OK/Cancel bar shows,
// and a current value needs the bar, or it could never be cleared.
SDUserSelectView::SDUserSelectView(
    DbQueue &queue, bool multiple, const QString &titleKey, Read read, QWidget *parent)
    : SelectViewMVC(std::optional<std::vector<SDSelectViewItemPtr>>(),
          SDLocalization::localizedStringForKey(titleKey), multiple, MSDTableViewCellStyle::subtitle,
          multiple, false, parent)
{
    // The photos are decoded on the worker for the screen the list opens on.
    const qreal ratio = devicePixelRatioF();
    // `read` is moved into the worker's lambda and `ratio` is captured by value. The worker then
    // needs nothing from the widget, which belongs to the GUI thread.
    loadOnWorker(queue, [read = std::move(read), ratio](DbQueue &open) -> Result<Fill> {
        // The rows and the choice in one block: one state of the database.
        Result<Rows> found = open.sync([&](Database &db) { return read(db, ratio); });
        if (!found.ok())
            return found.error();
        // The Rows go into a shared_ptr because Fill is a std::function, which must be copyable,
        // while the vectors inside can only be moved out once.
        auto rows = std::make_shared<Rows>(std::move(found.value()));
        return Fill([rows](SelectViewMVC &list) {
            // The choice is set before the rows, so setItems builds every row with its tick
            // already taken from the current choice.
            list.setSelectedItems(std::move(rows->chosen));
            list.setItems(std::move(rows->rows));
        });
    });
}

// The rows are given up front, so m_loading stays false and OK and Clear are live from the start.
// With single choice and nothing chosen, the bar stays hidden.
SDUserSelectView::SDUserSelectView(std::vector<SDSelectViewItemPtr> rows, QWidget *parent)
    : SelectViewMVC(std::optional<std::vector<SDSelectViewItemPtr>>(),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_ASSIGN_TO")), false,
          MSDTableViewCellStyle::subtitle, false, false, parent)
{
    setItems(std::move(rows));
}

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Task &forTask, QWidget *parent)
    : SDUserSelectView(
          queue, false, QStringLiteral("STR_ASSIGN_TO"), assign(chosenPerformer(forTask)), parent)
{ }

SDUserSelectView::SDUserSelectView(
    DbQueue &queue, const FirstSelectedTask &first, bool access, QWidget *parent)
    : SDUserSelectView(queue, access,
          access ? QStringLiteral("STR_ACCESS_TO") : QStringLiteral("STR_ASSIGN_TO"),
          ofFirst(first, access), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Card &forCard, QWidget *parent)
    : SDUserSelectView(queue, false, QStringLiteral("STR_ASSIGN_TO"),
          assign(forCard.user() && !forCard.user()->isEmpty() ? forCard.user() : std::nullopt),
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Task &forTask,
    const std::optional<QString> &sharedAccess, QWidget *parent)
    : SDUserSelectView(queue, true, QStringLiteral("STR_ACCESS_TO"),
          access(sharedWith(forTask, sharedAccess)), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Project &forProject,
    const std::optional<QString> &sharedUsers, QWidget *parent)
    : SDUserSelectView(queue, true, QStringLiteral("STR_PARTICIPANTS"),
          members(forProject.creatorEmail(), sharedUsers), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Board &forBoard,
    const std::optional<QString> &sharedUsers, QWidget *parent)
    : SDUserSelectView(queue, true, QStringLiteral("STR_PARTICIPANTS"),
          members(forBoard.creatorEmail(), sharedUsers), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, QWidget *parent)
    : SDUserSelectView(queue, false, QStringLiteral("STR_ASSIGN_TO"), assign(std::nullopt), parent)
{ }

// This list is multiple choice with the Done button, but it runs the same assign query with
// nothing chosen.
SDUserSelectView::SDUserSelectView(DbQueue &queue, bool, QWidget *parent)
    : SDUserSelectView(queue, true, QStringLiteral("STR_ACCESS_TO"), assign(std::nullopt), parent)
{ }

SDUserSelectView::SDUserSelectView(const std::vector<User> &users, QWidget *parent)
    : SDUserSelectView(
          [&] {
              std::vector<SDSelectViewItemPtr> rows;
              for (const User &user : users)
                  rows.push_back(std::make_shared<UserSelectViewItem>(user));
              return rows;
          }(),
          parent)
{ }

} // namespace velmora
