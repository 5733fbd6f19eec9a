#pragma once

#include "Controls/CELLSTYLE.h"
#include "Controls/MenuSender.h"
#include "Controls/itemCollection.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class MSDCustomTextField;

// One row of a popup menu, as the screens describe their small menus. A value, copied freely.
struct menuItem
{
    menuItem(std::optional<QString> title, QImage image, CELLSTYLE cellStyle,
        std::optional<QList<itemCollection>> attachments, MenuAction selector,
        QPointer<QObject> targetClass, std::optional<bool> needSelected,
        std::optional<QColor> borderColor = std::nullopt,
        std::optional<bool> closeIfAction = true, bool isEnable = true,
        std::optional<bool> varParametr = std::nullopt,
        std::optional<QString> textFieldString = std::nullopt)
        : title(std::move(title))
        , image(std::move(image))
        , cellStyle(cellStyle)
        , attachments(std::move(attachments))
        , selector(std::move(selector))
        , targetClass(std::move(targetClass))
        , needSelected(needSelected)
        , borderColor(borderColor)
        , closeIfAction(closeIfAction)
        , isEnable(isEnable)
        , varParametr(varParametr)
        , textFieldString(std::move(textFieldString))
    {
    }

    std::optional<QString> title; // shown as "error" when none
    QImage image; // null: none
    CELLSTYLE cellStyle;
    std::optional<QList<itemCollection>> attachments; // set, even empty: the strip shows
    MenuAction selector; // empty: the row does nothing
    // The object the action belongs to: the action runs after the menu's own event handling
    // only while this object lives (qApp for an action of the program as a whole). None, or
    // gone by then: the action is skipped.
    QPointer<QObject> targetClass;
    std::optional<bool> needSelected; // carried for the screens
    std::optional<QColor> borderColor; // carried for the screens
    std::optional<bool> closeIfAction; // none counts as false
    bool isEnable;
    std::optional<bool> varParametr; // set: a check box instead of the image
    std::optional<QString> textFieldString; // initial text of a TEXTFIELD row
    // The grey hint an empty TEXTFIELD row shows until the user types; never part of the text.
    std::optional<QString> textFieldPlaceholder;
    // A TEXTFIELD row's field, once made (its text set from textFieldString): an owner typing
    // into a record through a typing session wires the field's edits and display to it. The
    // field goes with the menu.
    std::function<void(MSDCustomTextField *field)> textFieldMade;
};

} // namespace velmora
