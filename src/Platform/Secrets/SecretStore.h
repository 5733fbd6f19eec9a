#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Where passwords and session ids live instead of the settings file.
//
// Thread: every call may come from any thread and returns at once; implementations keep an
// in-memory copy and write through to their backing store.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    virtual std::optional<QString> read(const QString &key) const = 0;
    // An empty optional removes the secret.
    virtual void write(const QString &key, const std::optional<QString> &value) = 0;
    virtual void removeAll() = 0;
    // Whether a later run of the program finds these secrets again (a keyring keeps them);
    // false for secrets held in this process's memory only.
    virtual bool keepsSecretsAcrossRuns() const = 0;
};

} // namespace velmora
