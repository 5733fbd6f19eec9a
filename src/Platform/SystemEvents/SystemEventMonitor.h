#pragma once

#include <QObject>

namespace velmora {

// What the desktop reports about the computer itself: a wake from sleep and a change of the
// system time zone.
//
// Thread: a QObject of the GUI thread; both signals are emitted there, once per event.
class SystemEventMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SystemEventMonitor() override = default;

    // Begins watching; before this no signal is emitted.
    virtual void start() = 0;

Q_SIGNALS:
    void didWake();
    void timeZoneChanged();
};

} // namespace velmora
