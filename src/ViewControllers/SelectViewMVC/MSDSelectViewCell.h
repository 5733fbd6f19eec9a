#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace velmora {

// What one pick-list row shows, laid out but not painted: the list sets the tree position and
// the tick, the item fills in its texts and icon (SDSelectViewItem::selectViewItemSetupCell),
// and the row delegate paints it. Distances are leading offsets in points from the row's left.
class MSDSelectViewCell
{
public:
    static constexpr int rowHeight = 32;
    static constexpr int indentPerLevel = 15;
    static constexpr int iconSize = 16;
    static constexpr int collapseButtonSize = 15;

    struct TreePosition
    {
        int level = 0;
        bool hasChildren = false;
        bool collapsed = false;
    };

    // A tree record at `level`: collapse button 15·level + 5, icon + 20, labels + 45, the button
    // only for a record with children. None (a flat list): no button, icon 5, labels 40.
    void setTreeItem(const std::optional<TreePosition> &position);
    void setItemSelected(bool selected) { m_itemSelected = selected; }

    bool itemSelected() const { return m_itemSelected; }
    bool isTree() const { return m_isTree; }
    bool collapseButtonHidden() const { return m_collapseHidden; }
    // "selectItem-collapsed" or "selectItem-expanded" while the button shows; empty otherwise.
    QString collapseImageName() const { return m_collapseImage; }
    int collapseButtonLeft() const { return m_collapseLeft; }
    int iconLeft() const { return m_iconLeft; }
    int labelsLeft() const { return m_labelsLeft; }

    // Filled by the item.
    QString title;
    std::optional<QString> detail;
    // A named picture of the program, or an image made from the record (tinted icons).
    QString iconName;
    QImage iconImage;
    // Drawn as a circle (user photos).
    bool iconRound = false;
    // A colour for items that carry one; the row does not draw with it.
    std::optional<QColor> iconColor;

private:
    bool m_itemSelected = false;
    bool m_isTree = false;
    bool m_collapseHidden = true;
    QString m_collapseImage;
    int m_collapseLeft = 0;
    int m_iconLeft = 5;
    int m_labelsLeft = 40;
};

} // namespace velmora
