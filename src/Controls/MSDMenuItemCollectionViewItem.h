#pragma once

#include "Controls/itemCollection.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace velmora {

class MSDButtonWithUid;
class MSDMenuContainer;

// One chip of a menu row's strip: a rounded square (radius 5) in the chip's colour with its
// title, or else its e-mail, as tooltip; a click runs the chip's action and closes the menu.
class MSDMenuItemCollectionViewItem : public QWidget
{
    Q_OBJECT

public:
    explicit MSDMenuItemCollectionViewItem(QWidget *parent = nullptr);

    // Shows `chip` for the menu `delegate` (none: the click only runs the chip's action).
    void setChip(const itemCollection &chip, MSDMenuContainer *delegate);
    const std::optional<itemCollection> &chip() const { return m_chip; }

    MSDButtonWithUid *b_image() const { return m_button; }
    // The chip's background; none when its colour text is no colour.
    std::optional<QColor> chipColor() const { return m_color; }

private:
    MSDButtonWithUid *m_button;
    std::optional<itemCollection> m_chip;
    std::optional<QColor> m_color;
    QPointer<MSDMenuContainer> m_delegate;
};

} // namespace velmora
