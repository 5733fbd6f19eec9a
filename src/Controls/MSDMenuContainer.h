#pragma once

#include "Controls/menuItem.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace velmora {

class MSDCustomTextField;
class MSDPopover;
class SDMenuRowView;

// A popup menu: one row per menuItem, sized once from its rows (the widest title decides the
// width), never rebuilt while shown. A click on a row, Return in a text-field row or a click on
// a chip runs the action after the menu's own event handling, then closes the popover when the
// row asks for it.
//
// The opener makes it, sets the items and the width, wraps it in an MSDPopover, stores that in
// `popover` and shows it. GUI thread only.
class MSDMenuContainer : public QWidget
{
    Q_OBJECT

public:
    // Height added to the rows' heights (the menu's top and bottom padding).
    static constexpr int verticalPadding = 20;
    // Added to the widest title's measured width.
    static constexpr int titlePadding = 47;
    static constexpr int minimumWidthWithChips = 166;
    static constexpr int minimumWidthWithTextField = 200;

    explicit MSDMenuContainer(QWidget *parent = nullptr);

    // Replaces the rows; before the menu is loaded only.
    void setItems(const QList<menuItem> &items);
    const QList<menuItem> &menuItems() const { return m_items; }
    // The width when no row has a title (the opener's requested width); 320 unless set.
    void setMenuWidth(int width) { m_width = width; }
    int menuWidth() const { return m_width; }

    QPointer<MSDPopover> popover;

    // Builds the rows and sizes the menu, once.
    void loadView();
    bool isLoaded() const { return m_loaded; }
    QSize sizeHint() const override;

    // The rows as built, in display order.
    const QList<SDMenuRowView *> &rows() const { return m_rows; }

    // What the rows and chips report.
    void rowClicked(int row);
    void textFieldReturn(int row, const QString &text);
    void chipClicked(const itemCollection &chip, QAbstractButton *button);

    // The menu's font for titles, also used to measure them.
    QFont titleFont() const;
    MSDCustomTextField &exampleTextField() const { return *m_exampleTextField; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    SDMenuRowView *buildRow(int index);
    void layoutRows();
    // Runs `action` after the current event, tied to its target: nothing runs when the target
    // is none or has gone meanwhile.
    void dispatch(const MenuAction &action, QObject *target, const MenuSender &sender,
        bool closeAfter, int refreshRow);

    QList<menuItem> m_items;
    QList<SDMenuRowView *> m_rows;
    // Measures the titles as a field of the menu would show them; never shown.
    MSDCustomTextField *m_exampleTextField;
    int m_width = 320;
    QSize m_menuSize;
    bool m_loaded = false;
};

} // namespace velmora
