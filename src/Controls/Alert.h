#pragma once

#include "Controls/AlertPresenter.h"

namespace velmora {

// An alert made but not yet shown (Alerts::showInfoMessageWithProgress): its caller runs it
// when it is ready and treats the first button's answer as consent.
class Alert
{
public:
    explicit Alert(AlertPresenter::Request request);

    const AlertPresenter::Request &request() const { return m_request; }

    // Shows it through the installed presenter and waits: the chosen button's index, -1 when
    // dismissed. GUI thread only.
    int runModal() const;

    static constexpr int firstButton = 0;

private:
    AlertPresenter::Request m_request;
};

} // namespace velmora
