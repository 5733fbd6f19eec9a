#pragma once

#include <QString>

namespace velmora {

// The per-user cloud key-value store some platforms offer. Secrets never go there.
//
// Thread: any.
class CloudKeyValueStore
{
public:
    virtual ~CloudKeyValueStore() = default;

    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void synchronize() = 0;
};

} // namespace velmora
