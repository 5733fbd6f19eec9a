#pragma once

#include "Controls/Alert.h"

#include <QString>

namespace velmora {

class AlertPresenter;

// The program's notices and short questions, one look for all of them: one button for a notice,
// two for a question. Button texts are localisation keys resolved at the moment of the call.
// Every text is shown as plain text.
//
// GUI thread only; callers on other threads hop to it first. Each helper but
// showInfoMessageWithProgress blocks until the alert is answered.
class Alerts
{
public:
    Alerts() = delete;

    // "STR_OK"; critical.
    static void showErrorMessage(const QString &text);
    // "STR_OK"; warning.
    static void showWarningMessage(const QString &text);
    // Title as the message, text as the informative text; "STR_OK"; informational.
    static void showInfoMessage(const QString &title, const QString &text);
    // As showInfoMessage with "STR_OK" and "STR_CANCEL", returned without being shown.
    [[nodiscard]] static Alert showInfoMessageWithProgress(const QString &title,
        const QString &text);
    // "STR_YES", "STR_NO"; warning. True only for "STR_YES": Escape or closing is no.
    [[nodiscard]] static bool modalAskYesNo(const QString &question);
    // "STR_DELETE", "STR_CANCEL"; warning. True only for "STR_DELETE".
    [[nodiscard]] static bool modalAskDeleteCancel(const QString &question);

    // The presenter every alert goes through: the one installed, else message boxes. The
    // installer keeps ownership and uninstalls it (nullptr) before it goes away.
    static AlertPresenter &presenter();
    static void setPresenter(AlertPresenter *presenter);
};

} // namespace velmora
