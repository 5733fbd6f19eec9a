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

std::vector<SDSelectViewItemPtr> wrap(const std::vector<SDUserSelectCellData> &rows)
{
    std::vector<SDSelectViewItemPtr> items;
    items.reserve(rows.size());
    for (const SDUserSelectCellData &row : rows)
        items.push_back(std::make_shared<UserSelectCellItem>(row));
    return items;
}

} // namespace

SDUserSelectView::Setup SDUserSelectView::assign(DbQueue &queue, const std::optional<QString> &email)
{
    auto [rows, chosen] = SDUserSelectCellData::allUsersAsignToCellData(queue, email);
    Setup setup { wrap(rows), {}, false, QStringLiteral("STR_ASSIGN_TO") };
    if (chosen)
        setup.chosen.push_back(std::make_shared<UserSelectCellItem>(*chosen));
    return setup;
}

SDUserSelectView::Setup SDUserSelectView::members(
    DbQueue &queue, const QString &creator, const std::optional<QString> &list)
{
    QString exclude = creator;
    if (list && !list->isEmpty())
        exclude += QStringLiteral("..") + *list;
    return { wrap(SDUserSelectCellData::allUsersExludeUsersEmails(queue, exclude)), {}, true,
        QStringLiteral("STR_PARTICIPANTS") };
}

// The choice goes in with the construction in both forms: the list decides there whether its
// Clear/OK/Cancel bar shows, and a current value needs the bar, or it could never be cleared.
SDUserSelectView::SDUserSelectView(Setup setup, QWidget *parent)
    : SelectViewMVC(std::optional(setup.chosen),
          SDLocalization::localizedStringForKey(setup.titleKey), setup.multiple,
          MSDTableViewCellStyle::subtitle, setup.multiple, false, parent)
{
    setItems(std::move(setup.rows));
}

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Task &forTask, QWidget *parent)
    : SDUserSelectView(assign(queue,
                           forTask.existPerformer() && !forTask.performerIsCurrentUser()
                               ? forTask.performerEmail()
                               : std::nullopt),
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Card &forCard, QWidget *parent)
    : SDUserSelectView(assign(queue,
                           forCard.user() && !forCard.user()->isEmpty() ? forCard.user()
                                                                        : std::nullopt),
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Task &forTask,
    const std::optional<QString> &sharedAccess, QWidget *parent)
    : SDUserSelectView(
          [&] {
              const QString list = sharedAccess.value_or(forTask.customerEmail());
              auto [all, chosen] = SDUserSelectCellData::allUsersExludeUsersEmail(queue, list);
              return Setup { wrap(all), wrap(chosen), true, QStringLiteral("STR_ACCESS_TO") };
          }(),
          parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Project &forProject,
    const std::optional<QString> &sharedUsers, QWidget *parent)
    : SDUserSelectView(members(queue, forProject.creatorEmail(), sharedUsers), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, const Board &forBoard,
    const std::optional<QString> &sharedUsers, QWidget *parent)
    : SDUserSelectView(members(queue, forBoard.creatorEmail(), sharedUsers), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, QWidget *parent)
    : SDUserSelectView(assign(queue, std::nullopt), parent)
{ }

SDUserSelectView::SDUserSelectView(DbQueue &queue, bool, QWidget *parent)
    : SDUserSelectView(
          [&] {
              Setup setup = assign(queue, std::nullopt);
              setup.multiple = true;
              setup.titleKey = QStringLiteral("STR_ACCESS_TO");
              return setup;
          }(),
          parent)
{ }

SDUserSelectView::SDUserSelectView(const std::vector<User> &users, QWidget *parent)
    : SDUserSelectView(
          [&] {
              Setup setup { {}, {}, false, QStringLiteral("STR_ASSIGN_TO") };
              for (const User &user : users)
                  setup.rows.push_back(std::make_shared<UserSelectViewItem>(user));
              return setup;
          }(),
          parent)
{ }

} // namespace velmora
