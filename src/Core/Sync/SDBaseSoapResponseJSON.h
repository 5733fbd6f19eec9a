#pragma once

#include "Core/Sync/SDSoapResponseJSON.h"

namespace velmora {

// The default reply: accepts every reply and applies nothing. Every reply class derives from it.
class SDBaseSoapResponseJSON : public SDSoapResponseJSON
{
public:
    Result<void> loadFromDictionary(const SDSoapRequestJSON &request,
                                    const QByteArray &data) override;
};

} // namespace velmora
