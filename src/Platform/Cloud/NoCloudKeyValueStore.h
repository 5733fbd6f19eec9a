#pragma once

#include "Platform/Cloud/CloudKeyValueStore.h"

namespace velmora {

// The Linux form: there is no such store; nothing is kept and nothing reads it.
class NoCloudKeyValueStore : public CloudKeyValueStore
{
public:
    void setString(const QString &, const QString &) override { }
    void synchronize() override { }
};

} // namespace velmora
