#pragma once

#include "Core/Utils/Result.h"
#include "ViewControllers/SelectViewMVC/MSDTableViewCellStyle.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewEmptyData.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"
#include "ViewControllers/SelectViewMVC/SelectViewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListView;

namespace velmora {

class DbQueue;
class MSDCustomButton;
class MSDPopover;

// How a pick list is presented; kept for the opener, no behaviour depends on it.
enum class PRESENT_TYPE { AS_SELECT_VIEW, AS_PRESENT, AS_PUSH, AS_POPOVER };

// The pick list shown in a popover at the button that opened it: one column of 32-point rows
// (flat or a tree), a tick on each chosen item, and a 35-point bar with Clear, Cancel and OK when
// the list is made to show it. Single choice, and multiple choice without the Done button,
// report the choice (onSelect) and close at the first click; with the Done button the choice is
// reported by OK or Clear. Cancel, Escape and a click outside report nothing.
//
// Lists read from the database fill from a worker (loadOnWorker): the list opens at once, empty
// and without its empty state, and fills when the rows arrive (loaded()). Until they and the
// preselection have arrived, OK and Clear take no press (an empty choice is reported only when
// the person cleared it); Cancel, Escape and a click outside still close the list. A read that
// fails fills nothing: the list says so, and OK and Clear stay off (an empty list taken as read
// would report "none chosen" and wipe the value).
//
// GUI thread only.
class SelectViewMVC : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;
    static constexpr int buttonBarHeight = 35;

    // Single choice; `showDoneButton` is accepted and ignored (a single choice reports at once).
    SelectViewMVC(const SDSelectViewItemPtr &selectedItem, const std::optional<QString> &title,
        bool showDoneButton = true, MSDTableViewCellStyle cellStyle = MSDTableViewCellStyle::def,
        bool isNoEmptyItems = false, QWidget *parent = nullptr);
    // The Done button shows only with multiple choice.
    SelectViewMVC(const std::optional<std::vector<SDSelectViewItemPtr>> &selectedItems,
        const std::optional<QString> &title, bool showDoneButton, MSDTableViewCellStyle cellStyle,
        bool multipleSelected, bool isNoEmptyItems, QWidget *parent = nullptr);
    ~SelectViewMVC() override;

    QPointer<MSDPopover> popover;
    double toolbarHeight = 44;
    PRESENT_TYPE presentType = PRESENT_TYPE::AS_SELECT_VIEW;
    std::function<void(SelectViewMVC &)> onSelect;
    std::function<void(SelectViewMVC &)> onCancel;

    bool isNoEmptyItems() const { return m_isNoEmptyItems; }
    bool multipleSelected() const { return m_model->multipleSelected(); }
    MSDTableViewCellStyle cellStyle() const { return m_cellStyle; }
    QString titleContainer() const { return m_titleContainer; }
    bool showDoneButton() const { return m_model->showDoneButton(); }
    // Shows (35) or hides (0) the button bar.
    void setShowDoneButton(bool on);
    // The distance between the list's bottom and the view's bottom: 35 with the bar, else 0.
    int constraintTableViewBottom() const { return m_tableBottom; }

    // What a worker's read does to the list when it arrives, on the GUI thread.
    using Fill = std::function<void(SelectViewMVC &)>;
    // Runs `read` on a worker with the queue (it may wait there) and applies its Fill when it
    // arrives, unless the list is gone; then the bar and the empty state follow the rows and
    // loaded() is emitted. A read that failed (its rows or its preselection) applies nothing:
    // the list shows why (readFailure()) and loaded() is emitted all the same.
    void loadOnWorker(DbQueue &queue, std::function<Result<Fill>(DbQueue &)> read);
    bool isLoading() const { return m_loading; }
    // What the list says when its read failed; empty otherwise.
    const QString &readFailure() const { return m_readFailure; }
    QLabel *emptyMessage() const { return m_emptyMessage; }

    void setItems(std::vector<SDSelectViewItemPtr> items);
    void setTreeItems(std::vector<EntityHasChildren::Node> roots, SelectViewModel::Adapter adapter);
    bool isTree() const { return m_model->isTree(); }
    const std::vector<SDSelectViewItemPtr> &selectedItems() const
    {
        return m_model->selectedItems();
    }
    void setSelectedItems(std::vector<SDSelectViewItemPtr> items);

    void setSelectViewEmptyData(const std::optional<SDSelectViewEmptyData> &data);
    const std::optional<SDSelectViewEmptyData> &selectViewEmptyData() const { return m_emptyData; }

    SelectViewModel *model() const { return m_model; }
    QListView *tableView() const { return m_tableView; }
    MSDCustomButton *b_clear() const { return m_clear; }
    MSDCustomButton *b_ok() const { return m_ok; }
    MSDCustomButton *b_cancel() const { return m_cancel; }
    MSDCustomButton *b_add() const { return m_add; }

    // The height an opener gives the popover: 32 per row (`fallbackRows` when there are no
    // items yet), plus 40 with the Done button when asked, at most 240.
    int preferredHeight(bool withDoneButton, int fallbackRows) const;

    // The size its opener gave it: rows that arrive later never make the popover grow.
    QSize sizeHint() const override { return size(); }

    void reloadData();
    void dismiss();
    // Clear and OK do nothing while the list loads and after its read failed.
    void clear();
    void ok();
    void cancel();
    void addNewRecord();
    // A click on a row, as the list's mouse handling reports it: a click on the collapse button
    // of a tree row expands or collapses it, any other click chooses.
    void rowClicked(int row, QPoint pointInRow);

Q_SIGNALS:
    // The rows of loadOnWorker() arrived and are shown.
    void loaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void layoutViews();
    void updateEmptyState();
    void updateBar();
    void updateButtons();

    SelectViewModel *m_model = nullptr;
    QListView *m_tableView = nullptr;
    QWidget *m_bar = nullptr;
    MSDCustomButton *m_clear = nullptr;
    MSDCustomButton *m_ok = nullptr;
    MSDCustomButton *m_cancel = nullptr;
    QLabel *m_emptyMessage = nullptr;
    MSDCustomButton *m_add = nullptr;
    MSDTableViewCellStyle m_cellStyle;
    bool m_isNoEmptyItems;
    QString m_titleContainer;
    int m_tableBottom = 0;
    std::optional<SDSelectViewEmptyData> m_emptyData;
    QPoint m_lastReleasePos;
    bool m_loading = false;
    QString m_readFailure;
};

} // namespace velmora
