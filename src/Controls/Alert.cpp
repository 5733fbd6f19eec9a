/*
 * Keeps an alert's request and, when run, hands it to whichever presenter Alerts returns at that
 * moment.
 */
#include "Controls/Alert.h"

#include "Controls/Alerts.h"

#include <utility>

namespace velmora {

Alert::Alert(AlertPresenter::Request request)
    : m_request(std::move(request))
{ }

int Alert::runModal() const
{
    return Alerts::presenter().runModal(m_request);
}

} // namespace velmora
