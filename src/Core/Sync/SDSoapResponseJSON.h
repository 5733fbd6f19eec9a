#pragma once

#include "Core/Utils/Result.h"

#include <QByteArray>

namespace velmora {

class SDSoapRequestJSON;

// The reply contract of every sync server message. The request layer makes a new reply object
// for each reply (SDSoapRequestJSON::response()) and hands it the reply body; the object parses
// the body itself, applies what it holds and answers an error, or nothing when it accepts it.
//
// Thread: loadFromDictionary runs on the thread that owns the request's network manager, once
// per object; the object is then handed to the success callback and only read afterwards.
class SDSoapResponseJSON
{
public:
    virtual ~SDSoapResponseJSON();

    // `request` is the message that was sent; `data` the reply body (JSON text, inflated).
    // A reply with a positive "error_code" is still given to this call before the request
    // reports the server's error; what it returns then is ignored.
    virtual Result<void> loadFromDictionary(const SDSoapRequestJSON &request,
                                            const QByteArray &data) = 0;
};

} // namespace velmora
