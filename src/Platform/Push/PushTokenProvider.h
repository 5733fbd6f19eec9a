#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The device's push-notification token, as the push service handed it to this process.
//
// The account web calls register it for the signed-in login so the service can reach the
// device. Thread: any; implementations answer from memory and never block.
class PushTokenProvider
{
public:
    virtual ~PushTokenProvider() = default;

    // The token as lower-case hexadecimal text, two digits a byte; none until the push service
    // has delivered one (or when the platform has no push service).
    [[nodiscard]] virtual std::optional<QString> deviceToken() const = 0;
};

} // namespace velmora
