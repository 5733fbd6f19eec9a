#pragma once

#include "Controls/AlertPresenter.h"
#include "Controls/Alerts.h"

#include <QList>

#include <deque>
#include <functional>

namespace velmora::test {

// Records every alert and answers from a script: the next scripted index, else `defaultAnswer`
// (-1: dismissed). Installs itself as the alerts' presenter for its lifetime.
class RecordingAlertPresenter final : public AlertPresenter
{
public:
    RecordingAlertPresenter() { Alerts::setPresenter(this); }
    ~RecordingAlertPresenter() override { Alerts::setPresenter(nullptr); }
    RecordingAlertPresenter(const RecordingAlertPresenter &) = delete;
    RecordingAlertPresenter &operator=(const RecordingAlertPresenter &) = delete;

    int runModal(const Request &request) override
    {
        requests << request;
        // While it is "on screen": a test looks at what waits for the answer.
        if (whileShown)
            whileShown(request);
        if (answers.empty())
            return defaultAnswer;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QList<Request> requests;
    std::deque<int> answers;
    int defaultAnswer = -1;
    std::function<void(const Request &)> whileShown;
};

} // namespace velmora::test
