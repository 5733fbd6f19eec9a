#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"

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

std::vector<SDSelectViewItemPtr> wrap(std::vector<SDUserSelectCellData> rows, qreal photoRatio)
{
    std::vector<SDSelectViewItemPtr> items;
    items.reserve(rows.size());
    for (SDUserSelectCellData &row : rows)
        items.push_back(UserSelectCellItem::withPhoto(std::move(row), photoRatio));
    return items;
}

} // namespace

SDUserSelectView::Read SDUserSelectView::assign(const std::optional<QString> &email)
{
    return [email](DbQueue &queue, qreal ratio) {
        auto [rows, chosen] = SDUserSelectCellData::allUsersAsignToCellData(queue, email);
        Rows out { wrap(std::move(rows), ratio), {} };
        if (chosen)
            out.chosen.push_back(UserSelectCellItem::withPhoto(std::move(*chosen), ratio));
        return out;
    };
}

SDUserSelectView::Read SDUserSelectView::members(
    const QString &creator, const std::optional<QString> &list)
{
    QString exclude = creator;
    if (list && !list->isEmpty())
        exclude += QStringLiteral("..") + *list;
    return [exclude](DbQueue &queue, qreal ratio) {
        return Rows { wrap(SDUserSelectCellData::allUsersExludeUsersEmails(queue, exclude), ratio),
            {} };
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
    loadOnWorker(queue, [read = std::move(read), ratio](DbQueue &open) -> Fill {
        auto rows = std::make_shared<Rows>(read(open, ratio));
        return [rows](SelectViewMVC &list) {
            list.setSelectedItems(std::move(rows->chosen));
            list.setItems(std::move(rows->rows));
        };
    });
}

SDUserSelectView::SDUserSelectView(std::vector<SDSelectViewItemPtr> rows, QWidget *parent)
    : SelectViewMVC(std::optional<std::vector<SDSelectViewItemPtr>>(),
          SDLocalization::localizedStringForKey(QStringLiteral("STR_ASSIGN_TO")), false,
          MSDTableViewCellStyle::subtitle, false, false, parent)
{
    setItems(std::move(rows));
}

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Task &forTask, QWidget *parent)
    : SDUserSelectView(queue, false, QStringLiteral("STR_ASSIGN_TO"),
          assign(forTask.existPerformer() && !forTask.performerIsCurrentUser()
                  ? forTask.performerEmail()
                  : std::nullopt),
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Card &forCard, QWidget *parent)
    : SDUserSelectView(queue, false, QStringLiteral("STR_ASSIGN_TO"),
          assign(forCard.user() && !forCard.user()->isEmpty() ? forCard.user() : std::nullopt),
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Task &forTask,
    const std::optional<QString> &sharedAccess, QWidget *parent)
    : SDUserSelectView(queue, true, QStringLiteral("STR_ACCESS_TO"),
          [list = sharedAccess.value_or(forTask.customerEmail())](DbQueue &open, qreal ratio) {
              auto [all, chosen] = SDUserSelectCellData::allUsersExludeUsersEmail(open, list);
              return Rows { wrap(std::move(all), ratio), wrap(std::move(chosen), ratio) };
          },
          parent)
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
