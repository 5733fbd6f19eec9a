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

class QLabel;
class QListView;

namespace velmora {

class DbQueue;
class MSDCustomButton;
class MSDPopover;

// The colour pick list: the items' colours as a left-aligned grid of 30 × 30 swatches spaced 6,
// single choice. A click reports the clicked item and closes, also when it is the one already
// chosen (the choice is never toggled off); Clear reports nothing chosen; Cancel and a click
// outside report nothing.
//
// GUI thread only.
class SelectViewWithCvMVC : public QWidget
{
    Q_OBJECT
public:
    static constexpr int inset = 10;
    static constexpr int buttonBarHeight = 35;

    SelectViewWithCvMVC(const SDSelectViewItemPtr &selectedItem, const std::optional<QString> &title,
        bool showDoneButton = true, MSDTableViewCellStyle cellStyle = MSDTableViewCellStyle::def,
        bool isNoEmptyItems = false, QWidget *parent = nullptr);

    QPointer<MSDPopover> popover;
    std::function<void(SelectViewWithCvMVC &)> onSelect;
    std::function<void(SelectViewWithCvMVC &)> onCancel;
    std::optional<SDSelectViewEmptyData> selectViewEmptyData;

    // Always off: the grid reports at the click; openers read it to size the popover.
    bool showDoneButton() const { return false; }
    bool multipleSelected() const { return false; }
    QString titleContainer() const { return m_titleContainer; }

    // What a worker's read does to the grid when it arrives, on the GUI thread.
    using Fill = std::function<void(SelectViewWithCvMVC &)>;
    // Runs `read` on a worker with the queue (it may wait there) and applies its Fill when it
    // arrives, unless the grid is gone; then loaded() is emitted. Clear takes no press until
    // then. A read that failed (the swatches or the current marker) fills nothing: the grid says
    // so and Clear stays off.
    void loadOnWorker(DbQueue &queue, std::function<Result<Fill>(DbQueue &)> read);
    bool isLoading() const { return m_loading; }
    // What the grid says when its read failed; empty otherwise.
    const QString &readFailure() const { return m_readFailure; }

    void setItems(std::vector<SDSelectViewItemPtr> items);
    const std::vector<SDSelectViewItemPtr> &selectedItems() const
    {
        return m_model->selectedItems();
    }
    SelectViewModel *model() const { return m_model; }
    QListView *collectionView() const { return m_collectionView; }
    MSDCustomButton *b_clear() const { return m_clear; }
    // The height that shows every swatch of `itemCount` at `width`, with the button bar.
    static int preferredHeight(int itemCount, int width);
    // Where swatch `i` sits in the collection view.
    QRect swatchRect(int i) const;

    void reloadData();
    void dismiss();
    void clear();
    void ok();
    void cancel();
    void addNewRecord();
    void itemClicked(int i);

Q_SIGNALS:
    // The swatches of loadOnWorker() arrived and are shown.
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    SelectViewModel *m_model;
    QListView *m_collectionView;
    MSDCustomButton *m_clear;
    MSDCustomButton *m_cancel;
    QString m_titleContainer;
    bool m_loading = false;
    QString m_readFailure;
    QLabel *m_failureMessage = nullptr;
};

} // namespace velmora
