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

SDUserSelectView::Read SDUserSelectView::assign(DbQueue &queue, const std::optional<QString> &email)
{
    return [queue = &queue, email](qreal ratio) {
        auto [rows, chosen] = SDUserSelectCellData::allUsersAsignToCellData(*queue, email);
        Rows out { wrap(std::move(rows), ratio), {} };
        if (chosen)
            out.chosen.push_back(UserSelectCellItem::withPhoto(std::move(*chosen), ratio));
        return out;
    };
}

SDUserSelectView::Read SDUserSelectView::members(
    DbQueue &queue, const QString &creator, const std::optional<QString> &list)
{
    QString exclude = creator;
    if (list && !list->isEmpty())
        exclude += QStringLiteral("..") + *list;
    return [queue = &queue, exclude](qreal ratio) {
        return Rows { wrap(SDUserSelectCellData::allUsersExludeUsersEmails(*queue, exclude), ratio),
            {} };
    };
}

// The choice goes in with the rows: the list decides then whether its Clear/OK/Cancel bar shows,
// and a current value needs the bar, or it could never be cleared.
SDUserSelectView::SDUserSelectView(bool multiple, const QString &titleKey, Read read, QWidget *parent)
    : SelectViewMVC(std::optional<std::vector<SDSelectViewItemPtr>>(),
          SDLocalization::localizedStringForKey(titleKey), multiple, MSDTableViewCellStyle::subtitle,
          multiple, false, parent)
{
    // The photos are decoded on the worker for the screen the list opens on.
    const qreal ratio = devicePixelRatioF();
    loadOnWorker([read = std::move(read), ratio]() -> Fill {
        auto rows = std::make_shared<Rows>(read(ratio));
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
    : SDUserSelectView(false, QStringLiteral("STR_ASSIGN_TO"),
          assign(queue,
              forTask.existPerformer() && !forTask.performerIsCurrentUser()
                  ? forTask.performerEmail()
                  : std::nullopt),
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Card &forCard, QWidget *parent)
    : SDUserSelectView(false, QStringLiteral("STR_ASSIGN_TO"),
          assign(queue, forCard.user() && !forCard.user()->isEmpty() ? forCard.user() : std::nullopt),
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Task &forTask,
    const std::optional<QString> &sharedAccess, QWidget *parent)
    : SDUserSelectView(true, QStringLiteral("STR_ACCESS_TO"),
          [queue = &queue, list = sharedAccess.value_or(forTask.customerEmail())](qreal ratio) {
              auto [all, chosen] = SDUserSelectCellData::allUsersExludeUsersEmail(*queue, list);
              return Rows { wrap(std::move(all), ratio), wrap(std::move(chosen), ratio) };
          },
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Project &forProject,
    const std::optional<QString> &sharedUsers, QWidget *parent)
    : SDUserSelectView(true, QStringLiteral("STR_PARTICIPANTS"),
          members(queue, forProject.creatorEmail(), sharedUsers), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Board &forBoard,
    const std::optional<QString> &sharedUsers, QWidget *parent)
    : SDUserSelectView(true, QStringLiteral("STR_PARTICIPANTS"),
          members(queue, forBoard.creatorEmail(), sharedUsers), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, QWidget *parent)
    : SDUserSelectView(false, QStringLiteral("STR_ASSIGN_TO"), assign(queue, std::nullopt), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, bool, QWidget *parent)
    : SDUserSelectView(true, QStringLiteral("STR_ACCESS_TO"), assign(queue, std::nullopt), parent)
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
