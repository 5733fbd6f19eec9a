/*
 * Sends every notice and question through one AlertPresenter. Each helper turns its button keys
 * into interface texts at call time and builds a request with a style and texts. It then runs the
 * request modally, or, for the progress variant, returns it unshown as an Alert. The presenter is
 * the installed one when set, otherwise a message-box presenter created on first use.
 */
#include "Controls/Alerts.h"

#include "Controls/MessageBoxAlertPresenter.h"
#include "Core/Localization/SDLocalization.h"

#include <QCoreApplication>
#include <QThread>

namespace velmora {

namespace {

// Not owned; null selects the message-box presenter.
AlertPresenter *g_installed = nullptr;

QStringList texts(std::initializer_list<const char *> keys)
{
    QStringList result;
    for (const char *key : keys)
        result << SDLocalization::localizedStringForKey(QString::fromLatin1(key));
    return result;
}

int run(AlertPresenter::Style style, const QString &message, const QString &informative,
    std::initializer_list<const char *> buttonKeys)
{
    // Checked in debug builds only: the presenter runs a modal loop, which belongs on the
    // application's thread.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    return Alerts::presenter().runModal({style, message, informative, texts(buttonKeys)});
}

} // namespace

AlertPresenter &Alerts::presenter()
{
    static MessageBoxAlertPresenter messageBoxes;
    // Decided on each call, so installing or removing a presenter affects the next alert.
    return g_installed ? *g_installed : static_cast<AlertPresenter &>(messageBoxes);
}

void Alerts::setPresenter(AlertPresenter *presenter)
{
    g_installed = presenter;
}

void Alerts::showErrorMessage(const QString &text)
{
    run(AlertPresenter::Style::Critical, text, {}, {"STR_OK"});
}

void Alerts::showWarningMessage(const QString &text)
{
    run(AlertPresenter::Style::Warning, text, {}, {"STR_OK"});
}

void Alerts::showInfoMessage(const QString &title, const QString &text)
{
    run(AlertPresenter::Style::Informational, title, text, {"STR_OK"});
}

Alert Alerts::showInfoMessageWithProgress(const QString &title, const QString &text)
{
    return Alert({AlertPresenter::Style::Informational, title, text,
        texts({"STR_OK", "Cancel"})});
}

bool Alerts::modalAskYesNo(const QString &question)
{
    // A dismissal returns -1 and the second button 1, so both count as no.
    return run(AlertPresenter::Style::Warning, question, {}, {"STR_YES", "STR_NO"})
        == Alert::firstButton;
}

bool Alerts::modalAskDeleteCancel(const QString &question)
{
    return run(AlertPresenter::Style::Warning, question, {}, {"STR_DELETE", "STR_CANCEL"})
        == Alert::firstButton;
}

} // namespace velmora
