#include "ViewControllers/Account/AccountViewMWC.h"

#include "ViewControllers/Main/SDMenuHelper.h"
#include "Controls/Alerts.h"
#include "Controls/AlertPresenter.h"
#include "Controls/ImageHelpers.h"
#include "Controls/KeptEditsBar.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Records/USER_PHOTO_FLAG.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDChangePasswordRequestJSON.h"
#include "Core/Sync/SDSoapResponseJSON.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/Utils/Constants.h"
#include "Core/Utils/ImageUtils.h"
#include "Platform/PicturePicker/PicturePicker.h"
#include "ViewControllers/Account/AccountDeletion.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include <QCoreApplication>
#include <QFile>
#include <QCloseEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora {

namespace {

using K = SETTINGS_KEY;

const QString kCurrentUser = QStringLiteral("current_user");
constexpr int kAvatarSide = 100;
// The name's typing and its kept edit: the account's own row, its title.
const QString kUserKind = QStringLiteral("user");
const QString kTitleField = QStringLiteral("title");

bool newestName(quint64 serial)
{
    return KeptEdits::isNewest(kUserKind, kCurrentUser, kTitleField, serial);
}

// Hands the name `title` (`end`: its place among the name's ends), refused with `failure`, to
// the program's kept edits.
KeptEdits::Refusal keepName(const QString &title, quint64 end, const EditOutcome &failure)
{
    KeptEdits::Edit edit = KeptEdits::typed(
        kUserKind, kCurrentUser, kTitleField, title, SDLoc::STR_KEPT_ACCOUNT_NAME());
    edit.end = end;
    std::optional<DbQueue::Lease> lease;
    if (DbQueue *queue = AuthorizeServices::shared().dbQueue())
        lease = queue->lease();
    edit.write = [lease, title](const KeptEdits::Wanted &wanted) {
        const RecordEdit<User> rename(kCurrentUser,
            [wanted](const User &) -> std::optional<QString> {
                if (!wanted())
                    return QString();
                return std::nullopt;
            },
            [title](User &user) { user.setTitle(title); });
        EditResult<User> stored = RecordEdit<User>::failed(
            Error::database(QStringLiteral("the database is closed")));
        if (lease)
            static_cast<void>(lease->with([&](DbQueue &q) { stored = rename.run(q); }));
        if (stored.written())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { SDChangingList::updateAll(); },
                Qt::QueuedConnection);
        return EditOutcome(stored);
    };
    return KeptEdits::shared().refused(std::move(edit), failure);
}

QString accountText(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

QLabel *plainLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace

AccountViewMWC::AccountViewMWC(QWidget *parent)
    : BaseMWC(parent)
{
    setWindowTitle(accountText("STR_ACCOUNT_AND_LICENSE"));
    resize(520, 460);
    closeWithEscape();
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("accountContent"));
    content->setAutoFillBackground(true);
    QPalette contentPalette = content->palette();
    contentPalette.setColor(QPalette::Window, QColor(QStringLiteral("#F3F3F3")));
    content->setPalette(contentPalette);
    setCentralWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(30, 24, 30, 24);
    column->setSpacing(12);

    auto *top = new QHBoxLayout;
    m_userAvatar = new QPushButton(content);
    m_userAvatar->setObjectName(QStringLiteral("userAvatar"));
    m_userAvatar->setFixedSize(kAvatarSide, kAvatarSide);
    m_userAvatar->setIconSize(QSize(kAvatarSide, kAvatarSide));
    m_userAvatar->setFlat(true);
    m_userAvatar->setStyleSheet(QStringLiteral(
        "QPushButton#userAvatar { border: 0; border-radius: 50px; background: #d8d8d8; }"));
    connect(m_userAvatar, &QPushButton::clicked, this, &AccountViewMWC::avatarDidClicked);
    top->addWidget(m_userAvatar);
    auto *names = new QVBoxLayout;
    auto *titleRow = new QHBoxLayout;
    m_userTitle = new QLineEdit(content);
    m_userTitle->setObjectName(QStringLiteral("userTitle"));
    m_userTitle->setReadOnly(true);
    m_userTitle->setFrame(false);
    QFont titleFont = m_userTitle->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    m_userTitle->setFont(titleFont);
    connect(m_userTitle, &QLineEdit::returnPressed, this, &AccountViewMWC::returnTitle);
    m_titleTyping.display = [this](const QString &text) { m_userTitle->setText(text); };
    m_titleTyping.write = [this](const TypingSession::End &end) { writeName(end); };
    connect(m_userTitle, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_titleTyping.typed(text); });
    titleRow->addWidget(m_userTitle);
    m_editTitle = new QPushButton(QStringLiteral("\u270E"), content);
    m_editTitle->setObjectName(QStringLiteral("editTitle"));
    m_editTitle->setFixedWidth(32);
    connect(m_editTitle, &QPushButton::clicked, this, &AccountViewMWC::editingTitleActive);
    // A name typed before the row is read would belong to no record: the pencil waits for it.
    m_editTitle->setEnabled(false);
    titleRow->addWidget(m_editTitle);
    names->addLayout(titleRow);
    m_nameKept = plainLabel(content, "userTitleKept");
    m_nameKept->setWordWrap(true);
    m_nameKept->hide();
    names->addWidget(m_nameKept);
    m_userEmail = plainLabel(content, "userEmail");
    names->addWidget(m_userEmail);
    top->addSpacing(16);
    top->addLayout(names, 1);
    column->addLayout(top);

    auto *form = new QFormLayout;
    m_directorName = plainLabel(content, "directorName");
    m_directorEmail = plainLabel(content, "directorEmail");
    m_countBytes = plainLabel(content, "countBytesLabel");
    form->addRow(m_directorName);
    form->addRow(m_directorEmail);
    // The storage figures alone read as two bare numbers: the row says what they measure.
    QLabel *countBytesTitle = plainLabel(content, "countBytesTitle");
    countBytesTitle->setText(accountText("STR_Used_space_in_the_server"));
    form->addRow(countBytesTitle, m_countBytes);
    column->addLayout(form);

    m_changePasswordButton = new QPushButton(accountText("STR_CHANGE_PASSWORD"), content);
    m_changePasswordButton->setObjectName(QStringLiteral("changePasswordButton"));
    connect(m_changePasswordButton, &QPushButton::clicked, this,
        &AccountViewMWC::changeAvatarButtonDidClicked);
    column->addWidget(m_changePasswordButton, 0, Qt::AlignLeft);

    m_changeView = new QFrame(content);
    m_changeView->setObjectName(QStringLiteral("changeCustomView"));
    auto *changeLayout = new QHBoxLayout(m_changeView);
    changeLayout->setContentsMargins(0, 0, 0, 0);
    m_oldPassword = new QLineEdit(m_changeView);
    m_oldPassword->setObjectName(QStringLiteral("tf_oldPassword"));
    m_oldPassword->setEchoMode(QLineEdit::Password);
    m_oldPassword->setPlaceholderText(accountText("STR_OLD_PASSWORD"));
    m_newPassword = new QLineEdit(m_changeView);
    m_newPassword->setObjectName(QStringLiteral("tf_newPassword"));
    m_newPassword->setEchoMode(QLineEdit::Password);
    m_newPassword->setPlaceholderText(accountText("STR_NEW_PASSWORD"));
    auto *ok = new QPushButton(accountText("STR_OK"), m_changeView);
    connect(ok, &QPushButton::clicked, this, &AccountViewMWC::okChangePassword);
    connect(m_newPassword, &QLineEdit::returnPressed, this, &AccountViewMWC::okChangePassword);
    changeLayout->addWidget(m_oldPassword);
    changeLayout->addWidget(m_newPassword);
    changeLayout->addWidget(ok);
    m_changeView->hide();
    column->addWidget(m_changeView);
    column->addStretch();

    m_removeAccount = new QPushButton(accountText("STR_DELETE_ACCOUNT"), content);
    m_removeAccount->setObjectName(QStringLiteral("removeAccount"));
    m_removeAccount->setStyleSheet(QStringLiteral("color: #c0392b;"));
    connect(m_removeAccount, &QPushButton::clicked, this, &AccountViewMWC::removeAccountPerform);
    auto *removeRow = new QHBoxLayout;
    removeRow->addWidget(m_removeAccount);
    // The deletion runs for the program, not for this window: every account window shows it.
    m_deleting = plainLabel(content, "accountDeleting");
    m_deleting->setText(SDLoc::STR_ACCOUNT_DELETING());
    removeRow->addWidget(m_deleting);
    removeRow->addStretch();
    column->addLayout(removeRow);
    const auto showDeletion = [this](bool running) {
        m_deleting->setVisible(running);
        m_removeAccount->setEnabled(!running);
    };
    connect(&AccountDeletion::shared(), &AccountDeletion::runningChanged, this, showDeletion);
    showDeletion(AccountDeletion::shared().running());

    // The program's quit and sign-out end the name's typing while this window still exists, as
    // they end every screen's: what was typed is written (and waited for) like any other edit.
    WriteDrain::shared().addFlush(this, [this] {
        if (!m_userTitle->isReadOnly())
            endTitle(TypingSession::Cause::Quit);
    });
    // A kept name follows its kept edit: stored or dropped, the field shows the row as stored.
    KeptEdits &kept = KeptEdits::shared();
    const QString keptKey = KeptEdits::key(kUserKind, kCurrentUser, kTitleField);
    const auto follow = [this, keptKey](const KeptEdits::Shown &edit) {
        if (edit.key == keptKey)
            readAgain();
    };
    connect(&kept, &KeptEdits::stored, this, follow);
    connect(&kept, &KeptEdits::dropped, this, follow);
    connect(&kept, &KeptEdits::changed, this, [this] {
        // A name kept now shows at once; one that went shows the row once it is read again.
        if (m_currentUser && KeptEdits::shared().text(kUserKind, kCurrentUser, kTitleField))
            showName();
        else
            showKeptNote();
    });

    windowDidLoad();
}

AccountViewMWC::~AccountViewMWC() = default;

void AccountViewMWC::closeEvent(QCloseEvent *event)
{
    VLOG_I(QStringLiteral("the account window closes"));
    // A name being typed is stored as the end of its editing stores it: closing the window (its
    // close button, Escape) must not drop what the user typed.
    if (!m_userTitle->isReadOnly())
        endTitle(TypingSession::Cause::Command);
    BaseMWC::closeEvent(event);
    SDMenuHelper::closeWindowController(this);
}

QString AccountViewMWC::storageText(
    std::optional<qint64> countBytes, std::optional<qint64> availableBytes)
{
    // No space available would make the share infinite.
    if (!countBytes || !availableBytes || *availableBytes <= 0)
        return QStringLiteral("- - -");
    const float megabytes = float(*countBytes) / 1024.0f / 1024.0f;
    const float percent = float(double(*countBytes) / double(*availableBytes) * 100.0);
    return QString::asprintf("%.1f %s (%.1f %%)", double(megabytes),
        accountText("STR_MEGA_LETTER").toUtf8().constData(), double(percent));
}

void AccountViewMWC::windowDidLoad()
{
    updateUI();
    readAgain();
}

void AccountViewMWC::readAgain()
{
    const AuthorizeServices &services = AuthorizeServices::shared();
    DbQueue *queue = services.dbQueue();
    const DataFolder folder = services.folder();
    QPointer<AccountViewMWC> window = this;
    if (!queue) {
        m_loaded = true;
        return;
    }
    // Off the GUI thread: the rows, then the avatar file.
    QThreadPool *pool = &WorkerPools::shared().pool(WorkerPools::Kind::Database);
    static_cast<void>(QtConcurrent::run(pool, [queue, folder, window] {
        std::optional<User> user;
        std::optional<UserPhoto> photo;
        queue->sync([&](Database &db) {
            if (auto row = User::fetchOne(db,
                    QStringLiteral("select * from %1 where uid = ?").arg(User::meta().databaseTableName()),
                    { kCurrentUser });
                row.ok())
                user = *row;
            else
                VLOG_W(QStringLiteral("the account's row was not read: ") + row.error().detail);
            if (auto row = UserPhoto::fetchOne(db,
                    QStringLiteral("select * from %1 where userUid = ?")
                        .arg(UserPhoto::meta().databaseTableName()),
                    { kCurrentUser });
                row.ok())
                photo = *row;
            else
                VLOG_W(QStringLiteral("the account's photo row was not read: ") + row.error().detail);
        });
        QImage avatar;
        if (user && photo && photo->pathToOrigFile()) {
            if (const auto path = folder.filePath(*photo->pathToOrigFile()))
                avatar = QImage(*path);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, user, avatar] {
                if (window)
                    window->applyLoaded(user, avatar);
            },
            Qt::QueuedConnection);
    }));
}

void AccountViewMWC::applyLoaded(std::optional<User> user, QImage avatar)
{
    m_currentUser = std::move(user);
    if (m_currentUser) {
        setWindowTitle(accountText("STR_ACCOUNT_AND_LICENSE"));
        showName();
        m_userEmail->setText(m_currentUser->login());
    }
    m_editTitle->setEnabled(bool(m_currentUser));
    if (!avatar.isNull())
        m_userAvatar->setIcon(QPixmap::fromImage(ImageHelpers::roundImage(
            avatar.scaled(kAvatarSide, kAvatarSide, Qt::KeepAspectRatioByExpanding,
                Qt::SmoothTransformation),
            kAvatarSide / 2.0)));
    m_loaded = true;
}

void AccountViewMWC::updateUI()
{
    SDUserDefaults &defaults = AuthorizeServices::shared().userDefaults();
    const std::optional<QString> directorEmail = defaults.stringValue(K::emailDirector);
    if (directorEmail) {
        m_directorEmail->setText(*directorEmail);
        m_directorName->setText(defaults.stringValue(K::nameDirector).value_or(QString()));
    } else {
        m_directorEmail->setText(QString());
    }
    m_countBytes->setText(
        storageText(defaults.integerValue(K::countBytes), defaults.integerValue(K::availableBytes)));
}

void AccountViewMWC::showName()
{
    if (!m_currentUser)
        return;
    const std::optional<QString> kept = KeptEdits::shared().text(kUserKind, kCurrentUser, kTitleField);
    m_titleTyping.show(kCurrentUser, kept ? *kept : m_currentUser->title());
    showKeptNote();
}

void AccountViewMWC::showKeptNote()
{
    QString note;
    for (const KeptEdits::Shown &edit : KeptEdits::shared().edits())
        if (edit.kind == kUserKind && edit.uid == kCurrentUser && edit.field == kTitleField)
            note = KeptEditsBar::notSavedYet(edit);
    m_nameKept->setText(note);
    m_nameKept->setVisible(!note.isEmpty());
}

void AccountViewMWC::editingTitleActive()
{
    if (!m_currentUser)
        return;
    m_userTitle->setReadOnly(false);
    m_userTitle->setFocus();
}

void AccountViewMWC::returnTitle()
{
    endTitle(TypingSession::Cause::Return);
}

void AccountViewMWC::endTitle(TypingSession::Cause cause)
{
    m_userTitle->setReadOnly(true);
    m_userTitle->clearFocus();
    // The typing session hands on what was typed (writeName) only when it changed what the field
    // showed.
    const std::optional<TypingSession::End> typed = m_titleTyping.end(cause);
    // Return on the name as it was: told updated only when that name is the stored one, not a
    // name kept after a refusal or still on its way (its own answer tells).
    if (!typed && cause == TypingSession::Cause::Return && m_currentUser
        && !KeptEdits::shared().text(kUserKind, kCurrentUser, kTitleField)
        && m_titleTyping.text() == m_currentUser->title())
        announceRenamed();
}

void AccountViewMWC::writeName(const TypingSession::End &end)
{
    // Written on the worker, by uid, over the row as stored then: a sync that changed another
    // field of the person meanwhile keeps it. The names shown elsewhere follow once it is stored.
    // The window's names are written one after the other, in the order they were typed.
    const QString title = end.text.trimmed();
    const quint64 serial = end.serial;
    const RecordEdit<User> rename(kCurrentUser, RecordEdit<User>::anybody(),
        [title](User &user) { user.setTitle(title); });
    // A name kept after an earlier refusal is older than this one.
    KeptEdits::shared().supersede(kUserKind, kCurrentUser, kTitleField);
    DbQueue *queue = AuthorizeServices::shared().dbQueue();
    std::optional<DbQueue::Lease> lease;
    if (queue)
        lease = queue->lease();
    QPointer<AccountViewMWC> window = this;
    m_edits.submit<EditResult<User>>(
        QCoreApplication::instance(),
        [lease, rename] {
            EditResult<User> result = RecordEdit<User>::failed(
                Error::database(QStringLiteral("the database is closed")));
            if (lease)
                static_cast<void>(lease->with([&](DbQueue &q) { result = rename.run(q); }));
            return result;
        },
        [window, title, serial](EditResult<User> result) {
            nameWritten(window, title, serial, std::move(result));
        },
        // Named for the quit while it is the newest name typed.
        KeptEdits::describe(SDLoc::STR_KEPT_ACCOUNT_NAME(), title),
        [serial] { return newestName(serial); });
}

void AccountViewMWC::nameWritten(
    QPointer<AccountViewMWC> window, const QString &title, quint64 serial, EditResult<User> result)
{
    if (result.ok()) {
        if (window && result.stored) {
            window->m_currentUser = *result.stored;
            window->showName();
        }
        if (result.written()) {
            SDChangingList::updateAll();
            // The database took a write: what it refused before may go in now.
            KeptEdits::shared().writeSucceeded();
        }
        announceRenamed();
        return;
    }
    // Kept and written again on its own when the cause may clear, listed with the other kept
    // edits and named by the quit, whether or not this window is still open; the window shows
    // the kept name, marked, as the keeper tells it (KeptEdits::changed). Refused after a newer
    // name came: that one decides what is stored and shown.
    if (keepName(title, serial, result) != KeptEdits::Refusal::Final)
        return;
    VLOG_E(QStringLiteral("the name was not stored: ") + result.message + QLatin1Char(' ')
        + result.detail);
    if (window)
        window->nameNotStored(title, result);
    else
        alertMessage(result.message, true);
}

void AccountViewMWC::nameNotStored(const QString &typed, const EditResult<User> &result)
{
    if (result.kind != EditOutcome::Kind::Failed) {
        // Nothing to try again (the person's row is gone): the field shows what is stored.
        if (m_userTitle->isReadOnly() && m_currentUser)
            showName();
        alertMessage(result.message, true);
        return;
    }
    // Never shown as stored: the field opens again with what was typed, for another try (a
    // name typed again meanwhile stays as it is).
    if (m_userTitle->isReadOnly()) {
        // Still the person's own text, not yet stored: a session from the stored name to what
        // was typed, so that Return hands it to the write again.
        if (m_currentUser)
            m_titleTyping.show(kCurrentUser, m_currentUser->title());
        m_titleTyping.typed(typed);
        m_userTitle->setText(typed);
        m_userTitle->setReadOnly(false);
        m_userTitle->setFocus();
    }
    const QString reason = result.reason.isEmpty() ? QString() : QLatin1Char(' ') + result.reason;
    alertMessage(accountText("STR_ACCOUNT_NAME_NOT_SAVED") + reason, true);
}

void AccountViewMWC::announceRenamed()
{
    NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {},
        { { QStringLiteral("title"), QStringLiteral("Name was updated") } });
}

void AccountViewMWC::avatarDidClicked()
{
    const AuthorizeServices &services = AuthorizeServices::shared();
    const QImage current = m_userAvatar->icon().pixmap(kAvatarSide).toImage();
    const std::optional<QImage> picked = services.pictures().pickPicture(current, this);
    if (!picked || picked->isNull())
        return;
    m_userAvatar->setIcon(QPixmap::fromImage(ImageHelpers::roundImage(
        picked->scaled(kAvatarSide, kAvatarSide, Qt::KeepAspectRatioByExpanding,
            Qt::SmoothTransformation),
        kAvatarSide / 2.0)));
    DbQueue *queue = services.dbQueue();
    // The files are encoded and written, and the photo row marked, on the worker, one picture
    // after the other in the order picked; the sync and the menu's avatar follow once stored.
    m_edits.submit<bool>(
        QCoreApplication::instance(),
        [picture = *picked, folder = services.folder(),
            lease = queue ? std::optional<DbQueue::Lease>(queue->lease()) : std::nullopt] {
            return storeAvatar(picture, folder, lease);
        },
        [api = &services.serverAPI()](bool stored) {
            if (!stored)
                return;
            SDChangingList::updateAll();
            api->startSync(false);
            NotificationCenter::shared().post(
                QString(NotificationName::updateUserAvatarInMainMenu));
        });
}

bool AccountViewMWC::storeAvatar(
    const QImage &picked, const DataFolder &folder, const std::optional<DbQueue::Lease> &lease)
{
    const QString origName = QStringLiteral("current_user_orig.png");
    const QString smallName = QStringLiteral("current_user.png");
    const std::optional<QString> origPath = folder.filePath(origName);
    const std::optional<QString> smallPath = folder.filePath(smallName);
    const std::optional<QByteArray> origPng = ImageHelpers::png(picked);
    const std::optional<QImage> small = ImageUtils::crop(picked, QSize(kAvatarSide, kAvatarSide));
    const std::optional<QByteArray> smallPng = small ? ImageHelpers::png(*small) : std::nullopt;
    if (!origPath || !smallPath || !origPng || !smallPng || !writeWhole(*origPath, *origPng)
        || !writeWhole(*smallPath, *smallPng)) {
        VLOG_E(QStringLiteral("the avatar files were not written"));
        return false;
    }
    if (!lease)
        return false;
    // Marked for upload: the transfer sends a photo whose flag asks to be sent.
    const QString table = UserPhoto::meta().databaseTableName();
    Result<void> stored(Error::database(QStringLiteral("the database is closed")));
    static_cast<void>(lease->with([&](DbQueue &queue) {
        stored = queue.inTransaction([&](Database &db) -> Result<void> {
            // Each photo row of the account through the shared edit, as stored now: only the
            // columns of the new picture are written, the counter raised over the stored one.
            Result<QStringList> ids = db.fetchStrings(
                QStringLiteral("select id from %1 where userUid = ?").arg(table), { kCurrentUser });
            if (!ids.ok())
                return ids.error();
            if (ids->isEmpty()) {
                UserPhoto photo(kCurrentUser);
                photo.setPhotoUsn(1);
                photo.setFlag(USER_PHOTO_FLAG::NEED_SEND);
                photo.setPathToFile(smallName);
                photo.setPathToOrigFile(origName);
                return photo.insert(db);
            }
            for (const QString &id : *ids) {
                RecordEdit<UserPhoto> mark(id, RecordEdit<UserPhoto>::anybody(),
                    [&](UserPhoto &photo) {
                        photo.setPhotoUsn(photo.photoUsn() + 1);
                        photo.setFlag(USER_PHOTO_FLAG::NEED_SEND);
                        photo.setError_code(0);
                        photo.setPathToFile(smallName);
                        photo.setPathToOrigFile(origName);
                    });
                mark.locatedBy([&table](Database &tx, const QString &rowId) {
                    return UserPhoto::fetchOne(tx,
                        QStringLiteral("select * from %1 where id = ?").arg(table),
                        { rowId.toLongLong() });
                });
                if (Result<EditResult<UserPhoto>> r = mark.applyIn(db); !r.ok())
                    return r.error();
            }
            return {};
        });
    }));
    if (!stored.ok()) {
        VLOG_E(QStringLiteral("the avatar was not marked for upload: ") + stored.error().detail);
        return false;
    }
    return true;
}

void AccountViewMWC::changeAvatarButtonDidClicked()
{
    m_changeView->show();
    m_changePasswordButton->hide();
}

void AccountViewMWC::okChangePassword()
{
    m_changeView->hide();
    m_changePasswordButton->show();
    changePassword(m_oldPassword->text(), m_newPassword->text());
}

void AccountViewMWC::alertMessage(const QString &text, bool warning)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [text, warning] {
        AlertPresenter::Request request;
        request.style = warning ? AlertPresenter::Style::Warning : AlertPresenter::Style::Informational;
        request.messageText = text;
        request.buttons = { accountText("STR_OK") };
        static_cast<void>(Alerts::presenter().runModal(request));
    });
}

void AccountViewMWC::changePassword(const QString &oldPassword, const QString &newPassword)
{
    if (newPassword.size() < 8 || oldPassword.size() < 8) {
        alertMessage(accountText("STR_PASSWORD"), true);
        return;
    }
    const AuthorizeServices &services = AuthorizeServices::shared();
    const QString login = services.userDefaults().stringValue(K::Login).value_or(QString());
    auto request = std::make_shared<SDChangePasswordRequestJSON>(
        login, oldPassword, newPassword, services.context());
    // The answer reaches the program, not this window: the person who asked is told either way,
    // also when the window was closed meanwhile.
    request->startWithSaveToDataJSON(
        services.manager(),
        [newPassword](const std::shared_ptr<SDSoapResponseJSON> &) {
            AuthorizeServices::shared().userDefaults().setValue(newPassword, K::Password);
            alertMessage(accountText("STR_PASSWORD_HAS_BEEN_CHANGED_SUCCESSFULLY"), false);
        },
        [](const Error &error) { alertMessage(error.detail, true); });
}

void AccountViewMWC::removeAccountPerform()
{
    const Alert alert = Alerts::showInfoMessageWithProgress(
        accountText("STR_ACCOUNT_DELETE_TITLE"), accountText("STR_ACCOUNT_DELETE_MESSAGE"));
    if (alert.runModal() == Alert::firstButton)
        removeAccount();
}

void AccountViewMWC::removeAccount()
{
    static_cast<void>(AccountDeletion::shared().start()); // nothing to do without a session
}

void AccountViewMWC::handleRemoveReply(const QByteArray &body)
{
    AccountDeletion::shared().handleReply(body);
}

} // namespace velmora
