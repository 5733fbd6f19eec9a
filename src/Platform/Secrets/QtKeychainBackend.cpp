/*
 * Serves keyring reads, writes and removals by starting one QtKeychain job per request under this
 * backend's service name, and passing the job's outcome to the caller's callback once the job
 * finishes. prepared sets up every job the same way, and replyOf maps the job's error onto the
 * backend's statuses. Jobs delete themselves after finishing, so nothing is kept between requests.
 */
#include "Platform/Secrets/QtKeychainBackend.h"

#include <qt6keychain/keychain.h>

namespace velmora {

namespace {

// No backend and an unimplemented operation both become Unavailable, so a caller can tell a
// missing keyring from one that refused; every other error is Failed. The error string is copied
// whatever the status.
KeyringBackend::Reply replyOf(const QKeychain::Job &job)
{
    KeyringBackend::Reply reply;
    switch (job.error()) {
    case QKeychain::NoError:
        reply.status = KeyringBackend::Status::Ok;
        break;
    case QKeychain::EntryNotFound:
        reply.status = KeyringBackend::Status::NotFound;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        reply.status = KeyringBackend::Status::Unavailable;
        break;
    default:
        reply.status = KeyringBackend::Status::Failed;
        break;
    }
    reply.message = job.errorString();
    return reply;
}

template <typename JobT>
JobT *prepared(const QString &service, const QString &key, QObject *parent)
{
    // The backend is the job's parent, so a job still running when the backend is destroyed is
    // deleted with it.
    auto *job = new JobT(service, parent);
    job->setKey(key);
    job->setAutoDelete(true);
    // A keyring that is missing must never turn into a readable file of passwords.
    job->setInsecureFallback(false);
    return job;
}

} // namespace

QtKeychainBackend::QtKeychainBackend(QString service, QObject *parent)
    : QObject(parent), m_service(std::move(service))
{
}

void QtKeychainBackend::read(const QString &key, Done done)
{
    auto *job = prepared<QKeychain::ReadPasswordJob>(m_service, key, this);
    // Because `this` is the connection's context, the callback is not run once the backend is
    // gone.
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job *j) {
        Reply reply = replyOf(*j);
        if (reply.status == Status::Ok)
            reply.value = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
        done(reply);
    });
    job->start();
}

void QtKeychainBackend::write(const QString &key, const QString &value, Done done)
{
    auto *job = prepared<QKeychain::WritePasswordJob>(m_service, key, this);
    job->setTextData(value);
    connect(job, &QKeychain::Job::finished, this,
            [done = std::move(done)](QKeychain::Job *j) { done(replyOf(*j)); });
    job->start();
}

void QtKeychainBackend::remove(const QString &key, Done done)
{
    auto *job = prepared<QKeychain::DeletePasswordJob>(m_service, key, this);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job *j) {
        Reply reply = replyOf(*j);
        // Deleting what is not there leaves the keyring as asked.
        if (reply.status == Status::NotFound)
            reply.status = Status::Ok;
        done(reply);
    });
    job->start();
}

} // namespace velmora
