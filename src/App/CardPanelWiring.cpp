#include "App/CardPanelWiring.h"

#include "App/ChatWiring.h"
#include "App/ScreenRouting.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/CardFile.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/WebCalls/JSON.h"
#include "Platform/DesktopFiles/FreedesktopDesktopFiles.h"
#include "Platform/Voice/QtVoiceRecorder.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/Cards/CardMVC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>

namespace velmora {

CardPanelServices CardPanelWiring::services()
{
    static FreedesktopDesktopFiles desktop;
    CardPanelServices s;
    s.queue = DatabaseSetup::dbQueue();
    s.folder = &DataFolder::shared();
    s.clock = &TaskServices::current().clock();
    s.zone = s.clock->timeZone();
    s.login = [] { return SDUserDefaults::shared().login().value_or(QString()); };
    s.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
    s.postEvent = [](const QString &event) {
        JSON::shared().postEvent(event, QStringLiteral("multi"), true);
    };
    s.updateAll = [] { SDChangingList::updateAll(); };
    s.recreateBoard = [] {
        if (BoardsMVC *board = BoardsMVC::shared())
            board->recreateBoard();
    };
    s.hideRightView = [] {
        if (MainMVC *content = MainMVC::shared())
            content->boardHideRightView();
    };
    s.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    s.showToast = [](const QString &text) {
        NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {},
            QVariantMap { { QString(kShowToastTitleKey), text } });
    };
    s.performerTitle = [](const QString &login) -> std::optional<QString> {
        const auto users = TasksCache::shared().usersDicByEmail();
        const auto found = users.constFind(login);
        if (found == users.constEnd() || !*found)
            return std::nullopt;
        return (*found)->getTitle();
    };
    s.downloadFile = [](const CardFile &link, QObject *delegate, std::function<void(bool)> done) {
        SDTaskFileDownloads::shared().downloadFile(link, delegate, [done = std::move(done)](bool stored) {
            if (done)
                done(stored);
        });
    };
    s.desktop = &desktop;
    s.playback = VoicePlayback::shared();
    s.makeRecorder = [] { return std::make_unique<QtVoiceRecorder>(); };
    s.recordingsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return s;
}

QWidget *CardPanelWiring::makePane(MainMVC &content)
{
    auto *panel = new CardMVC(services());
    CardMVC::setShared(panel);
    panel->chooseFiles = [](QWidget *parent, bool picturesOnly, std::function<void(const QStringList &)> done) {
        auto *dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(picturesOnly ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
        if (picturesOnly)
            dialog->setNameFilter(QStringLiteral("Pictures (*.jpg *.png *.bmp *.jpeg)"));
        dialog->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
            [done](const QStringList &files) { done(files); });
        dialog->open();
    };
    QPointer<MainMVC> main(&content);
    QPointer<CardMVC> self(panel);
    // Links, notification clicks and the board's card rows show a card here.
    ScreenRouting::shared().registerShowCard(panel, [main, self](const QString &cardUid) {
        if (main)
            main->boardShowRightView();
        if (self)
            self->show(cardUid);
    });
    return panel;
}

void CardPanelWiring::cardFileRemoved(const QString &cardFileUid)
{
    // The records call this on the thread of the removal: the panel hears of it on its own.
    QMetaObject::invokeMethod(
        qApp,
        [cardFileUid] {
            if (CardMVC *panel = CardMVC::shared())
                panel->controller().coverFileRemoved(cardFileUid);
        },
        Qt::QueuedConnection);
}

} // namespace velmora
