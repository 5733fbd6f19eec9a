#pragma once

#include "ViewControllers/Main/MainRouting.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace velmora {

// The one routing object of the main window: links and notification clicks reach the screen
// registered for each call. A screen registers when its pane is made, with itself as the owner:
// a registration ends with its owner (a replaced main content), and a later registration of the
// same call replaces the earlier one. A call with no screen registered is logged and does
// nothing; openRow's `whenOpen` then never runs.
//
// Thread: GUI thread.
class ScreenRouting : public MainRouting
{
public:
    using SelectTask = std::function<void(const QString &taskUid)>;
    using OpenRow = std::function<void(const QString &rowUid, std::function<void()> whenOpen)>;
    using SelectDay = std::function<void(qint32 ordinalDayInEra)>;
    using ShowCard = std::function<void(const QString &cardUid)>;

    static ScreenRouting &shared();

    void registerSelectTask(QObject *owner, SelectTask handler);
    void registerOpenRow(QObject *owner, OpenRow handler);
    void registerSelectDay(QObject *owner, SelectDay handler);
    void registerShowCard(QObject *owner, ShowCard handler);

    void selectTask(const QString &taskUid) override;
    void openRow(const QString &rowUid, std::function<void()> whenOpen) override;
    void selectDay(qint32 ordinalDayInEra) override;
    void showCard(const QString &cardUid) override;

private:
    template <typename F>
    struct Registration
    {
        QPointer<QObject> owner;
        F handler;

        bool live() const { return owner && handler; }
    };

    Registration<SelectTask> m_selectTask;
    Registration<OpenRow> m_openRow;
    Registration<SelectDay> m_selectDay;
    Registration<ShowCard> m_showCard;
};

} // namespace velmora
