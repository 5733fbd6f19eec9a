#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// What an Apple ID authorisation hands over: the stable user identifier, and on the first
// authorisation of that Apple ID the e-mail and the name parts.
struct AppleIdCredential
{
    QString user;
    std::optional<QString> email;
    std::optional<QString> givenName;
    std::optional<QString> familyName;
    // Whether any name part was handed over at all.
    bool hasNameComponents = false;
};

// Sign in with Apple. The desktop has no such service, so the program asks whether one is
// available and hides its button when not.
//
// Thread: GUI thread; `done` is called later on the GUI thread, never inside authorize().
class AppleIdAuthorizer
{
public:
    using Completion = std::function<void(const std::optional<AppleIdCredential> &credential)>;

    virtual ~AppleIdAuthorizer() = default;

    virtual bool isAvailable() const = 0;
    // Asks for the full name and e-mail scopes. None: cancelled, failed or unavailable.
    virtual void authorize(Completion done) = 0;
};

} // namespace velmora
