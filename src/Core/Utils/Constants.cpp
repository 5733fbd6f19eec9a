#include "Core/Utils/Constants.h"

#include <QHostAddress>
#include <QUrl>

#include <mutex>
#include <optional>

namespace velmora {

namespace {

// host is the "Host" header text that addressOf() derives, kept beside the full URL so both change
// together.
struct SyncAddress
{
    QString url;
    QString host;
};

// Besides the scheme check, the URL must be absolute with a host and carry no user info, query or
// fragment, and its path must end in "/"; a URL with an empty path is refused.
std::optional<QUrl> acceptableUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!url.path().endsWith(QLatin1Char('/')))
        return std::nullopt;

    if (!Constants::isSecureOrLoopback(url))
        return std::nullopt;
    return url;
}

SyncAddress addressOf(const QUrl &url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int defaultPort = url.scheme().toLower() == QLatin1StringView("https") ? 443 : 80;
    const int port = url.port();
    if (port != -1 && port != defaultPort)
        host += QLatin1Char(':') + QString::number(port);
    return { url.toString(QUrl::FullyEncoded), host };
}

struct SyncAddressStore
{
    std::mutex mutex;
    // The store is built on first use from the defaults, which skip acceptableUrl().
    SyncAddress address = addressOf(QUrl(QString(Constants::kDefaultSyncUrl)));
    QString accountHostUrl = QUrl(QString(Constants::kDefaultAccountHostUrl))
                                 .toString(QUrl::FullyEncoded);
};

SyncAddressStore &store()
{
    static SyncAddressStore instance;
    return instance;
}

} // namespace

QString Constants::syncUrl()
{
    SyncAddressStore &s = store();
    std::lock_guard lock(s.mutex);
    return s.address.url;
}

QString Constants::syncUrlWithoutProtocol()
{
    SyncAddressStore &s = store();
    std::lock_guard lock(s.mutex);
    return s.address.host;
}

bool Constants::setSyncUrl(const QString &url)
{
    // Validation and building happen before the lock, so the lock covers only the swap, and a
    // refused URL leaves the store untouched.
    const std::optional<QUrl> accepted = acceptableUrl(url);
    if (!accepted)
        return false;
    SyncAddress address = addressOf(*accepted);
    SyncAddressStore &s = store();
    std::lock_guard lock(s.mutex);
    s.address = std::move(address);
    return true;
}

bool Constants::isAcceptableSyncUrl(const QString &url)
{
    return acceptableUrl(url).has_value();
}

QString Constants::accountHostUrl()
{
    SyncAddressStore &s = store();
    std::lock_guard lock(s.mutex);
    return s.accountHostUrl;
}

bool Constants::setAccountHostUrl(const QString &url)
{
    const std::optional<QUrl> accepted = acceptableUrl(url);
    if (!accepted)
        return false;
    // Only the encoded text is kept here; the account host needs no separate Host-header form.
    QString text = accepted->toString(QUrl::FullyEncoded);
    SyncAddressStore &s = store();
    std::lock_guard lock(s.mutex);
    s.accountHostUrl = std::move(text);
    return true;
}

bool Constants::isSecureOrLoopback(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("https"))
        return true;
    if (scheme != QLatin1StringView("http"))
        return false;
    // Plain http would send the account's password in clear; only a local server may.
    const QString host = url.host();
    return host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback();
}

const QStringList &Constants::colorsPalitte()
{
    // The list is built once, on the first call, and every caller gets a reference to the same
    // list.
    static const QStringList palette {
        QStringLiteral("#7FC870"),
        QStringLiteral("#69C494"),
        QStringLiteral("#FFAF40"),
        QStringLiteral("#FFD7A0"),
        QStringLiteral("#5BA4CF"),
        QStringLiteral("#9EEDFF"),
        QStringLiteral("#B381B3"),
        QStringLiteral("#DDD1C2"),
        QStringLiteral("#EF7665"),
        QStringLiteral("#FFC6B5"),
        QStringLiteral("#FF8ED4"),
        QStringLiteral("#F5DBF5"),
        QStringLiteral("#EEEEEE"),
        QStringLiteral("#6A7077"),
        QStringLiteral("#F6DD29"),
    };
    return palette;
}

} // namespace velmora
