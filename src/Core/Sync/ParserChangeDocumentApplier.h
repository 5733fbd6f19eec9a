#pragma once

#include "Core/Sync/ChangeDocumentApplier.h"
#include "Core/Sync/SDJSONParser2.h"

#include <functional>
#include <optional>

namespace velmora {

class ChangeApplyObserver;

// Hands the downloaded change documents of the file way (ProcessAll, GetSessionChanges, PutAll)
// to SDJSONParser2: the request's action picks the list order, and a PutAll reply settles only
// the local edits that went out with that PutAll's body (SDPutAllRequestJSON::sent()).
//
// The run's change collector is the observer given here (the request's own changingList is not
// consulted). The parser's environment is the one given, or, when none, the one App installed
// with SDJSONParser2::setSharedEnvironment, read anew for every document.
//
// Thread: apply() runs on the request's thread (the sync run's), as ChangeDocumentApplier says.
// The observer is not owned and must outlive every apply().
class ParserChangeDocumentApplier final : public ChangeDocumentApplier
{
public:
    // `stopped`: read at every record of a document; true abandons it (SDJSONParser2's
    // BatchRequest::stopped).
    explicit ParserChangeDocumentApplier(ChangeApplyObserver *changes,
        std::optional<SDJSONParser2::Environment> environment = std::nullopt,
        std::function<bool()> stopped = {});

    Result<Applied> apply(const std::shared_ptr<SDChangingList> &changingList,
        const SDSoapRequestJSON &request, const QString &filePath) override;

private:
    ChangeApplyObserver *m_changes;
    std::optional<SDJSONParser2::Environment> m_environment;
    std::function<bool()> m_stopped;
};

} // namespace velmora
