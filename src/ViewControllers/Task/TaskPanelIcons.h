#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace velmora {

// The task panel's small pictures by name (property buttons, menu rows, the parent link, the
// check list): the shipped picture when there is one, else a drawing made here, sharp at any
// pixel ratio. A tint fills the picture's shape in one colour.
//
// GUI thread.
class TaskPanelIcons
{
public:
    TaskPanelIcons() = delete;

    static void paint(QPainter &painter, const QString &name, const QRectF &rect,
        const std::optional<QColor> &tint = std::nullopt);
    // The picture as an icon of `size` points, at ratios 1 and 2.
    static QIcon icon(const QString &name, int size, const std::optional<QColor> &tint = {});
    // The same as an image of `size` points at ratio 2 (menu rows).
    static QImage image(const QString &name, int size, const std::optional<QColor> &tint = {});
};

} // namespace velmora
