#pragma once

#include "Core/Sync/ResultJSONData.h"
#include "Core/Utils/Result.h"

#include <QString>

#include <memory>

namespace velmora {

class SDChangingList;
class SDSoapRequestJSON;
class SDSoapResponseJSON;

// Applies a downloaded change document (the reply of ProcessAll, GetSessionChanges and PutAll)
// to the local database. The request layer hands each such reply over through this interface,
// so the applier (SDJSONParser2) plugs in from outside and tests plug in a fake.
//
// Thread: apply() runs on the thread that owns the request's network manager (the sync run's
// thread), inside the completion of the transfer, while the run waits for the request's
// callback.
class ChangeDocumentApplier
{
public:
    struct Applied
    {
        // The request's reply object (request.response()), as the applier leaves it.
        std::shared_ptr<SDSoapResponseJSON> reply;
        ResultJSONData result;
    };

    virtual ~ChangeDocumentApplier();

    // `filePath`: the whole reply body, already inflated, in a private temporary file that is
    // removed when apply() returns: read it there, never keep the path. `changingList` may be
    // null. Answers the reply object and the order mark, or the error the request reports
    // (SDSoapRequestError::INVALID_SERVER_RESPONSE_JSON() for a document it can't apply).
    virtual Result<Applied> apply(const std::shared_ptr<SDChangingList> &changingList,
                                  const SDSoapRequestJSON &request, const QString &filePath) = 0;
};

} // namespace velmora
