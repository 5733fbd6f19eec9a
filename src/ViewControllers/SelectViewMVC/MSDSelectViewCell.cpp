/*
 * Works out a row's leading offsets and collapse-button state from its tree position, or resets
 * them to the flat-list layout that matches the members' initial values.
 */
#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

void MSDSelectViewCell::setTreeItem(const std::optional<TreePosition> &position)
{
    m_isTree = position.has_value();
    if (!position) {
        m_collapseHidden = true;
        m_collapseImage.clear();
        m_collapseLeft = 0;
        m_iconLeft = 5;
        m_labelsLeft = 40;
        return;
    }
    // Example: level 2 gives an indent of 30, so the button sits at 35, the icon at 50 and the
    // labels at 75.
    const int indent = indentPerLevel * position->level;
    m_collapseLeft = indent + 5;
    m_iconLeft = indent + 20;
    m_labelsLeft = indent + 45;
    m_collapseHidden = !position->hasChildren;
    m_collapseImage = m_collapseHidden ? QString()
        : position->collapsed          ? QStringLiteral("selectItem-collapsed")
                                       : QStringLiteral("selectItem-expanded");
}

} // namespace velmora
