/*
 * Opens a file through the desktop's URL handler and reveals it through the session bus file
 * manager. When that file manager is absent, or the request cannot be sent, reveal opens the
 * file's containing folder instead.
 */
#include "Platform/DesktopFiles/FreedesktopDesktopFiles.h"

#include "Core/Log/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace velmora {

bool FreedesktopDesktopFiles::open(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool FreedesktopDesktopFiles::reveal(const QString &path)
{
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // D-Bus is tried only when the bus is connected and the file manager name is registered; in
    // every other case control falls through to opening the folder.
    if (bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(service,
            QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
        // ShowItems takes a list of file URIs and a startup id, which is left empty here.
        call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
        // Not waited for: the file manager may take its time to come up.
        if (bus.send(call))
            return true;
        VLOG_I(QStringLiteral("the file manager did not take the request; opening the folder"));
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace velmora
