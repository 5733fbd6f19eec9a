#include "App/StartUp.h"
#include "Controls/VelmoraStyle.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    velmora::VelmoraStyle::install(app);

    const int startUp = velmora::StartUp::run();
    if (startUp != 0)
        return startUp;
    int exitCode = 0;
    if (!velmora::StartUp::exitAfterStartUp())
        exitCode = app.exec();
    velmora::StartUp::shutDown();
    return exitCode;
}
