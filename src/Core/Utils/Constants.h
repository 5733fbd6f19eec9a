#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

class QUrl;

namespace velmora {

// Program-wide constants: the sync server's addresses and the colour palette.
//
// Thread: every member may be called from any thread; the addresses may be changed at run time
// and each request reads them anew.
class Constants
{
public:
    // The address used until the program is configured with the real one. The reserved
    // ".example" domain never resolves to a real host.
    static constexpr QLatin1StringView kDefaultSyncUrl { "https://sync.velmora.example/" };

    // The sync server's base address, an https URL ending in "/" (an http URL only for a
    // loopback host, as used by tests and local servers).
    static QString syncUrl();
    // The host of syncUrl() as sent in the "Host" header: the host name, with ":" and the port
    // when a port other than the scheme's default is given (IPv6 hosts in brackets).
    static QString syncUrlWithoutProtocol();

    // Takes a new address when it is acceptable (see isAcceptableSyncUrl); otherwise keeps the
    // current one and returns false.
    [[nodiscard]] static bool setSyncUrl(const QString &url);
    // https with a host, or http with a loopback host; no user info, query or fragment; the
    // path ends in "/".
    static bool isAcceptableSyncUrl(const QString &url);

    // The fixed host of the account web calls (usage events, push token, organisation calls).
    // It does not follow syncUrl(): those calls always go to the service's own host. Same shape
    // and rules as syncUrl() ("https://host/", or http for a loopback host); the default is a
    // placeholder that never resolves.
    static constexpr QLatin1StringView kDefaultAccountHostUrl { "https://sync.velmora.example/" };
    static QString accountHostUrl();
    // Takes the new host when isAcceptableSyncUrl() accepts it; otherwise keeps the current one
    // and returns false.
    [[nodiscard]] static bool setAccountHostUrl(const QString &url);

    // Whether a request may go to `url` at all: https, or http to a loopback host (nothing else
    // would keep passwords and session ids off the wire in clear).
    static bool isSecureOrLoopback(const QUrl &url);

    // The 15 colours offered for card covers and stage colours, in the order shown.
    static const QStringList &colorsPalitte();
};

} // namespace velmora
