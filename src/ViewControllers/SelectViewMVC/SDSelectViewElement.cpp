#include "ViewControllers/SelectViewMVC/SDSelectViewElement.h"

#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

SDSelectViewElement::SDSelectViewElement(const std::optional<QString> &title, const QString &uid)
    : title(title)
    , m_uid(uid)
{ }

// Rows are laid out fresh for each item, so an element without a title shows an empty row
// rather than what another item left there.
void SDSelectViewElement::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    if (title)
        cell.title = *title;
}

} // namespace velmora
