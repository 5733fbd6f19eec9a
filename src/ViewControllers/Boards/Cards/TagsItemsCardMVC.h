#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace velmora {

// What a header item of the card panel does when clicked; the panel runs the command itself
// and checks the right again there.
enum class CardItemAction { None, Cost, Performer, Cover, Archive, More };

// One header item of the card panel: a small button with an icon (a picture of the kit by
// name, tinted when `tint` is set) and an optional title.
struct TagsItemsCardMVC
{
    std::optional<QString> title;
    QString image; // the picture's name
    std::optional<QColor> tint; // the icon drawn in this colour; none: as drawn
    CardItemAction selector = CardItemAction::None;
    CardItemAction multiTasksSelector = CardItemAction::None;
    CardItemAction removeSelector = CardItemAction::None;
    QString uid = QStringLiteral("error");
    bool boldFont = false;
    QColor backgroundColor = Qt::white;
    bool isEnable = true;
};

} // namespace velmora
