/*
 * Builds the employee editor popover and fills it in two steps. The constructor lays out an
 * 80-pixel photo, the name and e-mail fields, a busy bar and Cancel/OK, all disabled except
 * Cancel. It then reads the stored employee, at once for a new employee or when there is no queue,
 * otherwise on a worker with a thumbnail of the latest photo. showLoaded turns that read into a
 * UserEditLogic, wires its callbacks and stateChanged to refresh, and for a known employee with a
 * queue starts an EditorRecordWatch that feeds follow. saveDidClick ends both TypingSessions
 * before handing the field texts to the logic.
 */
#include "ViewControllers/Editors/UserEditMVC.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomButton.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Files/DataFolder.h"
#include "Core/Files/PhotoThumbnail.h"
#include "Core/Records/UserPhoto.h"
#include "ViewControllers/Editors/EditorForm.h"
#include "ViewControllers/Editors/EditorRecordWatch.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

namespace velmora {

namespace {

constexpr int kPhotoSize = 80;

} // namespace

// What the worker hands back to the GUI thread: the logic's stored state and the decoded photo,
// which stays null when there is no photo or it could not be loaded.
struct UserEditMVC::Read
{
    UserEditLogic::Stored stored;
    QImage photo;
};

UserEditMVC::UserEditMVC(
    UserEditLogic::Dependencies deps, const std::optional<QString> &userUid, QWidget *parent)
    : SDViewControllerWithPopover(parent)
{
    const int m = EditorForm::margin;
    const int w = EditorForm::popoverWidth;
    resize(w, EditorForm::popoverHeight);
    EditorForm::whiteBackground(this);
    m_photo = new QLabel(this);
    // Centred horizontally, e.g. a width of 250 puts the label at x (250 - 80) / 2 = 85.
    m_photo->setGeometry((w - 80) / 2, m, 80, 80);
    m_photo->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #999999; border-radius: 40px; "
                                          "background: #eeeeee; }"));
    const bool isNew = !userUid.has_value();
    // A known employee shows the photo above the fields, so everything moves down by 92: the
    // 80-pixel photo plus a 12-pixel gap. A new one has no photo and starts at the margin.
    const int top = isNew ? m : m + 92;
    m_photo->setVisible(!isNew);
    EditorForm::caption(QStringLiteral("STR_NAME_OF_THE_EMPLOYEE"), this)->setGeometry(m, top, w - 2 * m, 16);
    m_name = EditorForm::field(QStringLiteral("STR_NAME"), this);
    m_name->setGeometry(m, top + 18, w - 2 * m, 26);
    EditorForm::typeThrough(m_name, m_nameTyping);
    EditorForm::caption(QStringLiteral("STR_EMAIL_OF_THE_EMPLOYEE"), this)->setGeometry(m, top + 52, w - 2 * m, 16);
    m_login = EditorForm::field(QStringLiteral("STR_EMAIL"), this);
    m_login->setGeometry(m, top + 70, w - 2 * m, 26);
    EditorForm::typeThrough(m_login, m_loginTyping);
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0); // busy
    m_spinner->setTextVisible(false);
    m_spinner->setGeometry(m, top + 106, w - 2 * m, 6);
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    m_ok = EditorForm::button(QStringLiteral("STR_OK"), true, this);
    // Three margins (left, between, right) and two equal buttons, e.g. w 250 and m 10 give bw 115
    // and OK at x 135.
    const int bw = (w - 3 * m) / 2;
    const int y = EditorForm::popoverHeight - m - EditorForm::buttonHeight;
    cancel->setGeometry(m, y, bw, EditorForm::buttonHeight);
    m_ok->setGeometry(2 * m + bw, y, bw, EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { saveDidClick(); });

    // Nothing to type into or press until the employee is read; Cancel works at once.
    m_name->setEnabled(false);
    m_login->setEnabled(false);
    m_ok->setEnabled(false);
    m_spinner->setVisible(false);
    if (isNew) {
        // A new employee reads nothing.
        showLoaded(std::move(deps), Read { UserEditLogic::read(nullptr, userUid), {} });
        setFirstResponderOnAppear(m_name); // the name field always shows here
        return;
    }
    // Without a queue a known employee is handed to the logic unread, with no photo. No watch is
    // started later either, since showLoaded needs a queue for it.
    if (!deps.queue) {
        showLoaded(std::move(deps), Read { UserEditLogic::read(nullptr, userUid), {} });
        return;
    }
    readOnWorker(
        *deps.queue, this,
        [userUid, ratio = devicePixelRatioF()](DbQueue &queue) {
            Read read { UserEditLogic::read(&queue, userUid), {} };
            // Only a stored, existing employee has photos to look for. The query takes the newest
            // row (highest id) that has an original file.
            if (read.stored.user && !read.stored.isNew) {
                // The path comes from synced rows: only a bare file name inside the data folder
                // is read.
                const std::optional<UserPhoto> photo = UserPhoto::fetchOne(queue,
                    QStringLiteral("select * from UserPhotos where userUid = ? and pathToOrigFile "
                                   "is not null order by id desc limit 1"),
                    { read.stored.user->uid() });
                if (photo && photo->pathToOrigFile())
                    read.photo = PhotoThumbnail::load(
                        DataFolder::shared(), *photo->pathToOrigFile(), kPhotoSize, ratio);
            }
            return read;
        },
        [this, deps](Read read) { showLoaded(deps, std::move(read)); });
}

UserEditMVC::~UserEditMVC() = default;

void UserEditMVC::showLoaded(UserEditLogic::Dependencies deps, Read read)
{
    DbQueue *queue = deps.queue;
    // The logic is parented to this editor. From here on isLoaded() is true and saveDidClick no
    // longer returns early.
    m_logic = new UserEditLogic(std::move(deps), std::move(read.stored), this);
    if (!read.photo.isNull())
        showPhoto(read.photo);
    if (m_logic->hasUser()) {
        m_nameTyping.show(EditorForm::editedRecord(), m_logic->user().title());
        m_loginTyping.show(EditorForm::editedRecord(), m_logic->user().login());
    }
    m_name->setEnabled(true);
    m_login->setEnabled(true);
    // Editability of the login comes from the logic, so an existing address can be locked while
    // the field stays enabled.
    m_login->setReadOnly(!m_logic->loginEditable());
    // Focus is set here only when the popover is already on screen; the new-employee path instead
    // asks for first responder on appear in the constructor.
    if (m_logic->isNewEntity() && isVisible())
        m_name->setFocus(Qt::OtherFocusReason);
    QPointer<UserEditMVC> self(this);
    // The logic may call close after the editor is gone; the QPointer turns that call into a
    // no-op.
    m_logic->close = [self] {
        if (self)
            self->cancel();
    };
    // Alerts come after the popover closed or the form was restored, out of this call.
    m_logic->showError = [](const QString &text) {
        // Posting to qApp rather than to this editor lets the alert appear even if the popover was
        // deleted meanwhile.
        QTimer::singleShot(0, qApp, [text] { Alerts::showErrorMessage(text); });
    };
    m_logic->showInfo = [](const QString &title, const QString &text) {
        QTimer::singleShot(0, qApp, [title, text] { Alerts::showInfoMessage(title, text); });
    };
    connect(m_logic, &UserEditLogic::stateChanged, this, [this] { refresh(); });
    refresh();
    // A new or absent employee has no stored row to watch. The watch delivers rows for this uid to
    // follow for as long as m_watch lives.
    if (m_logic->hasUser() && !m_logic->isNewEntity() && queue)
        m_watch = std::make_unique<EditorRecordWatch>(*queue, User::meta().databaseTableName(),
            m_logic->user().uid(), this, [this](const Rows &rows) { follow(rows); });
    Q_EMIT loaded();
}

void UserEditMVC::follow(const Rows &rows)
{
    std::optional<User> stored;
    // An empty row set, or a row that fails to parse, leaves stored empty, and storedChanged
    // receives it that way.
    if (!rows.empty())
        if (Result<User> user = User::fromRow(rows.front()); user.ok())
            stored = std::move(user.value());
    // Shown unless the user types in the field.
    m_nameTyping.show(EditorForm::editedRecord(), m_logic->storedChanged(stored, m_name->text()));
    Q_EMIT followed();
}

void UserEditMVC::showPhoto(const QImage &image)
{
    const qreal dpr = image.devicePixelRatio();
    // Allocated in device pixels and tagged with the ratio, so at a ratio of 2 it is 160 × 160 but
    // lays out as 80 × 80.
    QPixmap round(QSize(kPhotoSize, kPhotoSize) * dpr);
    round.setDevicePixelRatio(dpr);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, kPhotoSize, kPhotoSize));
    p.setClipPath(circle);
    p.drawImage(QRectF(0, 0, kPhotoSize, kPhotoSize), image);
    p.end();
    // Drops the placeholder border and grey disc so they do not draw around the round photo.
    m_photo->setStyleSheet(QString());
    m_photo->setPixmap(round);
}

void UserEditMVC::refresh()
{
    // Runs on each stateChanged and once after loading; all three follow the logic alone.
    m_ok->setEnabled(m_logic->okEnabled());
    m_spinner->setVisible(m_logic->spinnerVisible());
    EditorForm::markInvalid(m_login, m_logic->emailInvalid());
}

void UserEditMVC::saveDidClick()
{
    if (!m_logic)
        return;
    // What was typed is the name saved; the field follows the stored name again.
    m_nameTyping.end(TypingSession::Cause::Return);
    m_loginTyping.end(TypingSession::Cause::Return);
    // The outcome comes back through stateChanged and the close, showError and showInfo callbacks.
    m_logic->save(m_name->text(), m_login->text());
}

} // namespace velmora
