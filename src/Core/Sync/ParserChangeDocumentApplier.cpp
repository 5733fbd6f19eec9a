/*
 * Runs SDJSONParser2 over a downloaded change document and turns the outcome into an Applied
 * result. The BatchRequest carries the request's action, the stop check and, for a PutAll, what
 * its body carried. With an environment, a parser instance's applyBatchFile is used. Without one,
 * the static parseAndSaveToBaseJSON reports through callbacks, and both paths feed the same
 * outcome.
 */
#include "Core/Sync/ParserChangeDocumentApplier.h"

#include "Core/Sync/SDPutAllRequestJSON.h"
#include "Core/Sync/SDSoapRequestJSON.h"

namespace velmora {

ParserChangeDocumentApplier::ParserChangeDocumentApplier(
    ChangeApplyObserver *changes, std::optional<SDJSONParser2::Environment> environment,
    std::function<bool()> stopped)
    : m_changes(changes)
    , m_environment(std::move(environment))
    , m_stopped(std::move(stopped))
{ }

Result<ChangeDocumentApplier::Applied> ParserChangeDocumentApplier::apply(
    const std::shared_ptr<SDChangingList> &, const SDSoapRequestJSON &request,
    const QString &filePath)
{
    SDJSONParser2::BatchRequest batch;
    batch.soapAction = request.soapAction();
    batch.stopped = m_stopped;
    // Only the PutAll message knows what it carried; for the other replies every record counts.
    if (const auto *putAll = dynamic_cast<const SDPutAllRequestJSON *>(&request))
        batch.sent = &putAll->sent();

    // Stays empty until a parser path fills it, so the checks below cover both branches alike.
    std::optional<Result<ResultJSONData>> outcome;
    if (m_environment) {
        SDJSONParser2 parser(*m_environment, m_changes);
        outcome = parser.applyBatchFile(filePath, batch);
    } else {
        SDJSONParser2::parseAndSaveToBaseJSON(
            m_changes, batch, filePath,
            [&outcome](const ResultJSONData &result) { outcome = Result<ResultJSONData>(result); },
            [&outcome](const Error &error) { outcome = Result<ResultJSONData>(error); });
    }
    if (!outcome) // the parser calls one of its callbacks; this only guards a broken promise
        return SDJSONParser2::invalidServerResponse();
    if (!outcome->ok())
        return outcome->error();
    // On success the reply object that request.response() returns is paired with the parser's
    // data, such as its str_order.
    return Applied { request.response(), outcome->value() };
}

} // namespace velmora
