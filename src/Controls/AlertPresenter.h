#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

// Shows one alert and waits for the answer: the one seam between the alert helpers and the
// screen, so tests answer alerts without a modal loop.
//
// GUI thread only. The program's presenter is MessageBoxAlertPresenter; tests install a
// recording one.
class AlertPresenter
{
public:
    enum class Style { Critical, Warning, Informational };

    struct Request;

    // An alert on screen that its caller may still change: a question whose cause can change
    // while it waits for the answer. Valid from Request::opened until runModal() returns.
    class Open
    {
    public:
        virtual ~Open() = default;
        // Shows the texts and button texts of `request` in place of the current ones (the same
        // number of buttons).
        virtual void update(const Request &request) = 0;
        // Ends the alert as if `answer` had been chosen: runModal() returns it.
        virtual void close(int answer) = 0;
    };

    struct Request
    {
        Style style = Style::Informational;
        QString messageText;
        QString informativeText;
        // Texts, already in the interface language, in order. The first is the default (Return);
        // with two, the second answers Escape and closing the alert, unless `escapeButton`
        // names another.
        QStringList buttons;
        int escapeButton = 1;
        // Called once the alert is on screen, before runModal() waits for the answer, for a
        // caller that follows the alert's cause (GUI thread).
        std::function<void(Open &)> opened = {};
    };

    virtual ~AlertPresenter() = default;

    // Blocks until the alert is answered: the index of the chosen button, or -1 when it was
    // dismissed without one. Texts are shown as plain text.
    virtual int runModal(const Request &request) = 0;
};

} // namespace velmora
