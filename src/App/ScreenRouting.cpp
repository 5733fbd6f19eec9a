/*
 * Routes main-window calls to whichever screen registered a handler for each, through one
 * process-wide instance. Each register call overwrites its slot with an owner and a handler. Each
 * routing call checks live(), which needs both a living owner and a non-empty handler, then either
 * forwards the call or logs that no screen took it. Only showCard first asks the shared main
 * content to build its card panel, so that the registration exists.
 */
#include "App/ScreenRouting.h"

#include "Core/Log/Log.h"
#include "ViewControllers/Main/MainMVC.h"

namespace velmora {

namespace {

void noScreen(const char *call)
{
    // For example, the log reads "no screen takes showCard now".
    VLOG_I(QStringLiteral("no screen takes ") + QLatin1String(call) + QStringLiteral(" now"));
}

} // namespace

ScreenRouting &ScreenRouting::shared()
{
    // A function-local static is built on first use and is the only instance in the process.
    static ScreenRouting routing;
    return routing;
}

void ScreenRouting::registerSelectTask(QObject *owner, SelectTask handler)
{
    // Plain assignment replaces the earlier owner and handler; a null owner leaves the slot dead
    // at once.
    m_selectTask = {owner, std::move(handler)};
}

void ScreenRouting::registerOpenRow(QObject *owner, OpenRow handler)
{
    m_openRow = {owner, std::move(handler)};
}

void ScreenRouting::registerSelectDay(QObject *owner, SelectDay handler)
{
    m_selectDay = {owner, std::move(handler)};
}

void ScreenRouting::registerShowCard(QObject *owner, ShowCard handler)
{
    m_showCard = {owner, std::move(handler)};
}

void ScreenRouting::selectTask(const QString &taskUid)
{
    if (!m_selectTask.live())
        return noScreen("selectTask");
    m_selectTask.handler(taskUid);
}

void ScreenRouting::openRow(const QString &rowUid, std::function<void()> whenOpen)
{
    if (!m_openRow.live())
        return noScreen("openRow");
    m_openRow.handler(rowUid, std::move(whenOpen));
}

void ScreenRouting::selectDay(qint32 ordinalDayInEra)
{
    if (!m_selectDay.live())
        return noScreen("selectDay");
    m_selectDay.handler(ordinalDayInEra);
}

void ScreenRouting::showCard(const QString &cardUid)
{
    // The card panel registers this call when it is made, which is the first time a card is
    // shown: the main content makes it now.
    if (!m_showCard.live())
        if (MainMVC *content = MainMVC::shared())
            content->cardPanelView();
    // Checked again: with no main content, or a panel that did not register, the call is only
    // logged.
    if (!m_showCard.live())
        return noScreen("showCard");
    m_showCard.handler(cardUid);
}

} // namespace velmora
