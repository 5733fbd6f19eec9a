#pragma once

#include <QString>
#include <QStringList>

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
    };

    virtual ~AlertPresenter() = default;

    // Blocks until the alert is answered: the index of the chosen button, or -1 when it was
    // dismissed without one. Texts are shown as plain text.
    virtual int runModal(const Request &request) = 0;
};

} // namespace velmora
