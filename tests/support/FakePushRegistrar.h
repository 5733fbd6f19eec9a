#pragma once

#include "Platform/Push/PushRegistrar.h"

namespace velmora::test {

// Records registrations; the test delivers a token or an error through the kept handlers.
class FakePushRegistrar final : public PushRegistrar
{
public:
    void registerForRemoteNotifications(TokenHandler onToken, ErrorHandler onError) override
    {
        ++m_registrations;
        m_onToken = std::move(onToken);
        m_onError = std::move(onError);
    }

    int registrations() const { return m_registrations; }
    void deliver(const QByteArray &token) const
    {
        if (m_onToken)
            m_onToken(token);
    }
    void fail(const QString &description) const
    {
        if (m_onError)
            m_onError(description);
    }

private:
    int m_registrations = 0;
    TokenHandler m_onToken;
    ErrorHandler m_onError;
};

} // namespace velmora::test
