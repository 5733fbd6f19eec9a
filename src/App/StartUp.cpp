#include "App/StartUp.h"

#include "Core/Log/Log.h"

#include <QCoreApplication>

namespace velmora {

int StartUp::run()
{
    VLOG_I(QStringLiteral("Velmora %1 starting").arg(QCoreApplication::applicationVersion()));
    return 0;
}

bool StartUp::exitAfterStartUp()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--exit-after-startup"));
}

} // namespace velmora
