#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace velmora {

// The desktop's notification service, reduced to what the centre needs, so the scheduling can
// be tested without a bus.
//
// Thread: used on the thread it lives in; callbacks and signals arrive there, never inside the
// call that caused them.
class NotificationPresenter : public QObject
{
    Q_OBJECT

public:
    // The presenter's own name for one shown notification; never 0.
    using Handle = quint64;

    using QObject::QObject;
    ~NotificationPresenter() override = default;

    // Whether the service answers. A service that is absent or broken gives false.
    virtual void probe(std::function<void(bool available)> done) = 0;

    // Shows a notification with plain-text `title` and `body`. The handle is returned at once;
    // when the notification cannot be shown `closed` follows for it.
    virtual Handle show(const QString &title, const QString &body, bool sound) = 0;

Q_SIGNALS:
    // The user clicked the notification (its default action).
    void activated(velmora::NotificationPresenter::Handle handle);
    // The notification went away (dismissed, expired, or never shown): its handle is finished.
    void closed(velmora::NotificationPresenter::Handle handle);
};

} // namespace velmora
