#include "App/StartUp.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Log/Log.h"

#include <QCoreApplication>

#include <cstdio>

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

int StartUp::openDatabase(const QString &path)
{
    const Result<void> opened = DatabaseSetup::setupDatabase(path);
    if (opened.ok())
        return 0;
    const QString message = QStringLiteral("Velmora cannot open its database %1: %2").arg(path, opened.error().detail);
    VLOG_E(message);
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return 3;
}

} // namespace velmora
