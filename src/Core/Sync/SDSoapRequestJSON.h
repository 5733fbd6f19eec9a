#pragma once

#include "Core/Sync/ResultJSONData.h"
#include "Core/Sync/SDSoapContext.h"
#include "Core/Sync/SDSoapTransfer.h"
#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

namespace velmora {

class ChangeDocumentApplier;
class SDChangingList;
class SDSoapResponseJSON;

// One message to the sync server's API: the base of every message class. A subclass sets its
// action and its JSON body in its constructor and names its reply class in response().
//
// Two ways of sending:
//   - startWithSaveToDataJSON: the reply is read in memory (60 s idle time-out) and parsed here:
//     a numeric "error_code" > 0 is the server's error (the reply object still applies the
//     reply first), anything else goes to the reply object, which may still refuse it.
//   - startWithSaveToBaseJSON: the reply, a change document, is streamed into a temporary file
//     (240 s idle time-out) and handed to the ChangeDocumentApplier.
// Both POST to syncUrl + "ver2/api.ashx?action=" + soapAction with the body as compact JSON
// compressed with gzip at level 9, ask for a gzip reply and inflate it themselves. Only https
// (http to a loopback host) is used, TLS errors are never ignored and redirects are not
// followed (they would carry the Host header elsewhere).
//
// Errors: transport failures in SDTransportError's domain (time-out -1001, cancel -999, ...);
// everything else in SDSoapRequestErrorDomain (SDSoapRequestError).
//
// Ownership and threads: hold every message in a std::shared_ptr (make_shared); a transfer
// keeps its message alive until the callback has run. Start a message once, from any thread:
// the start returns at once and the work moves to the thread that owns `manager`, where
// exactly one of the two callbacks is then called, once, never inside the start call. The
// manager must be alive when the start is called; if it dies before the reply, the error
// callback gets a cancel. cancel() may be called from any thread.
class SDSoapRequestJSON : public std::enable_shared_from_this<SDSoapRequestJSON>
{
public:
    using SuccessBlock = std::function<void(const std::shared_ptr<SDSoapResponseJSON> &reply)>;
    using BaseSuccessBlock = std::function<void(const std::shared_ptr<SDSoapResponseJSON> &reply,
                                                const ResultJSONData &result)>;
    using ErrorBlock = std::function<void(const Error &error)>;

    // `jsonString` none: the request has no body.
    SDSoapRequestJSON(QString soapAction, std::optional<QString> jsonString,
                      SDSoapContext context = SDSoapContext::shared());
    virtual ~SDSoapRequestJSON();
    SDSoapRequestJSON(const SDSoapRequestJSON &) = delete;
    SDSoapRequestJSON &operator=(const SDSoapRequestJSON &) = delete;

    const QString &soapAction() const { return m_soapAction; }
    const std::optional<QString> &jsonString() const { return m_jsonString; }
    const SDSoapContext &context() const { return m_context; }
    // The sync run's change collector; set before the start on messages whose reply changes
    // records. Handed to the applier by the file way.
    std::shared_ptr<SDChangingList> changingList() const;
    void setChangingList(std::shared_ptr<SDChangingList> changingList);

    // A new reply object for this message.
    virtual std::shared_ptr<SDSoapResponseJSON> response() const;

    void startWithSaveToDataJSON(QNetworkAccessManager *manager, SuccessBlock successBlock,
                                 ErrorBlock errorBlock);
    // `applier` is kept until the callback has run.
    void startWithSaveToBaseJSON(QNetworkAccessManager *manager,
                                 std::shared_ptr<ChangeDocumentApplier> applier,
                                 BaseSuccessBlock successBlock, ErrorBlock errorBlock);
    // Ends the transfer with SDTransportError::cancelled() (also before it started). Nothing
    // when the message has ended.
    void cancel();

    // Reads a reply held in memory and calls one of the callbacks (before it returns).
    void parse(const QByteArray &data, const SuccessBlock &successBlock,
               const ErrorBlock &errorBlock) const;

protected:
    // For subclasses whose body is built after the base is constructed.
    void setJsonString(std::optional<QString> jsonString) { m_jsonString = std::move(jsonString); }
    // Compact JSON text of a body (never fails for an object).
    static QString compact(const QJsonObject &body);

private:
    struct Sending;
    // The HTTP request of the given way, without its body; none when the base address is not
    // acceptable (not https, nor http to a loopback host).
    std::optional<QNetworkRequest> buildRequest(bool inMemory,
                                                std::optional<qsizetype> compressedSize) const;
    void start(QNetworkAccessManager *manager, std::shared_ptr<Sending> sending);
    void beginOnManagerThread(QNetworkAccessManager *manager,
                              const std::shared_ptr<Sending> &sending);
    void complete(Sending &sending, SDSoapTransfer::Completion &completion);
    // The completion of the in-memory way.
    void downloadData(Sending &sending, SDSoapTransfer::Completion &completion);
    // The completion of the file way.
    void downloadFileAndSaveToBaseJSON(Sending &sending, SDSoapTransfer::Completion &completion);
    bool debugCopiesEnabled() const;

    const QString m_soapAction;
    std::optional<QString> m_jsonString;
    const SDSoapContext m_context;

    mutable std::mutex m_mutex; // guards the members below
    std::shared_ptr<SDChangingList> m_changingList;
    bool m_started = false;
    bool m_cancelRequested = false;
    // Set while a transfer runs; cleared under m_mutex before the transfer can be deleted.
    SDSoapTransfer *m_transfer = nullptr;
};

} // namespace velmora
