#pragma once

#include "Controls/CELLSTYLE.h"
#include "Controls/MenuSender.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace velmora {

// One chip of a popup-menu row: a coloured rounded square with a tooltip, standing for a record
// (a colleague, a marker) whose uid its action receives.
struct itemCollection
{
    itemCollection(std::optional<QString> title, std::optional<QString> uid,
        std::optional<QString> email, QImage image, MenuAction selector,
        QPointer<QObject> targetClass, CELLSTYLE cellStyle,
        std::optional<QString> color)
        : title(std::move(title))
        , uid(std::move(uid))
        , email(std::move(email))
        , image(std::move(image))
        , selector(std::move(selector))
        , targetClass(std::move(targetClass))
        , cellStyle(cellStyle)
        , color(std::move(color))
    {
    }

    std::optional<QString> title; // the tooltip
    std::optional<QString> uid; // carried, not shown
    std::optional<QString> email; // the tooltip when there is no title
    QImage image; // carried, not shown
    MenuAction selector;
    // The object the action belongs to, as for a menu row: none, or gone by the time the
    // action would run, skips it.
    QPointer<QObject> targetClass;
    CELLSTYLE cellStyle; // RESSIGN: a 36 x 36 chip, any other: 24 x 24
    std::optional<QString> color; // "#RRGGBB"; white when none

    int chipSide() const { return cellStyle == CELLSTYLE::RESSIGN ? 36 : 24; }
};

} // namespace velmora
