#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace velmora {

// Registration with the platform's push service: asked once notification permission is given;
// the platform answers later with the device token's bytes or an error.
//
// Thread: GUI thread; the callbacks arrive on it, never inside the call.
class PushRegistrar
{
public:
    using TokenHandler = std::function<void(const QByteArray &token)>;
    using ErrorHandler = std::function<void(const QString &description)>;

    virtual ~PushRegistrar() = default;

    virtual void registerForRemoteNotifications(TokenHandler onToken, ErrorHandler onError) = 0;
};

} // namespace velmora
