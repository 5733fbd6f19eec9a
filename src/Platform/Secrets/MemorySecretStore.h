#pragma once

#include "Platform/Secrets/SecretStore.h"

#include <QHash>

#include <mutex>

namespace velmora {

// Secrets held for the life of the process only: the fallback when no keyring service runs,
// and the store tests use.
class MemorySecretStore : public SecretStore
{
public:
    std::optional<QString> read(const QString &key) const override;
    void write(const QString &key, const std::optional<QString> &value) override;
    void removeAll() override;
    bool keepsSecretsAcrossRuns() const override { return false; }

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_values;
};

} // namespace velmora
