/*
 * Maps Qt's network information reachability onto the program's four states; the constructor loads
 * a backend that reports reachability unless one is already loaded, and remembers whether one is
 * present.
 */
#include "Platform/Reachability/QtNetworkReachability.h"

#include <QNetworkInformation>

namespace velmora {

QtNetworkReachability::QtNetworkReachability()
    : m_loaded(QNetworkInformation::instance()
               || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
{ }

ReachabilityState QtNetworkReachability::currentState() const
{
    const QNetworkInformation *info = m_loaded ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return ReachabilityState::Unknown;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return ReachabilityState::Disconnected;
    case QNetworkInformation::Reachability::Local:
        return ReachabilityState::LocalOnly;
    case QNetworkInformation::Reachability::Online:
        return ReachabilityState::Online;
    // Site reach falls through with Unknown to ReachabilityState::Unknown, which still counts as
    // usable.
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return ReachabilityState::Unknown;
}

} // namespace velmora
