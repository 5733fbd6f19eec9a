/*
 * Keeps secrets in a hash guarded by one mutex, so any thread may read, write or clear them;
 * writing no value deletes the key, and nothing outlives the process.
 */
#include "Platform/Secrets/MemorySecretStore.h"

namespace velmora {

std::optional<QString> MemorySecretStore::read(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void MemorySecretStore::write(const QString &key, const std::optional<QString> &value)
{
    std::lock_guard lock(m_mutex);
    if (value)
        m_values.insert(key, *value);
    else
        m_values.remove(key);
}

void MemorySecretStore::removeAll()
{
    std::lock_guard lock(m_mutex);
    m_values.clear();
}

} // namespace velmora
