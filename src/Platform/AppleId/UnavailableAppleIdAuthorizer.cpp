/*
 * Ends every authorisation with no credential, posted through a zero-delay timer so done never
 * runs inside authorize().
 */
#include "Platform/AppleId/UnavailableAppleIdAuthorizer.h"

#include <QCoreApplication>
#include <QTimer>

namespace velmora {

void UnavailableAppleIdAuthorizer::authorize(Completion done)
{
    if (!done)
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(std::nullopt); });
}

} // namespace velmora
