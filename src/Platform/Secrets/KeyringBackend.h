#pragma once

#include <QString>

#include <functional>

namespace velmora {

// The desktop keyring as KeychainSecretStore sees it: asynchronous reads, writes and deletes of
// text secrets by key.
//
// Thread: called on the owner's thread only; `done` runs later on that thread, never inside the
// call, once per request (unless the backend is destroyed first).
class KeyringBackend
{
public:
    enum class Status {
        Ok,
        NotFound,    // nothing stored under the key
        Unavailable, // no keyring service answers
        Failed       // the service answered with an error (locked, access denied, ...)
    };
    struct Reply
    {
        Status status = Status::Failed;
        QString value;   // reads only
        QString message; // never holds a secret
    };
    using Done = std::function<void(const Reply &)>;

    virtual ~KeyringBackend() = default;

    virtual void read(const QString &key, Done done) = 0;
    virtual void write(const QString &key, const QString &value, Done done) = 0;
    virtual void remove(const QString &key, Done done) = 0;
};

} // namespace velmora
