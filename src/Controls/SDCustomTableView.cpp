/*
 * Only the constructor is defined here; all behaviour comes from TaskTableView.
 */
#include "Controls/SDCustomTableView.h"

namespace velmora {

SDCustomTableView::SDCustomTableView(QWidget *parent)
    : TaskTableView(parent)
{
}

} // namespace velmora
