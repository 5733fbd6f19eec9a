#include "ViewControllers/Editors/UserEditMVC.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomButton.h"
#include "Core/Files/DataFolder.h"
#include "Core/Records/UserPhoto.h"
#include "ViewControllers/Editors/EditorForm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

namespace velmora {

UserEditMVC::UserEditMVC(
    UserEditLogic::Dependencies deps, const std::optional<QString> &userUid, QWidget *parent)
    : SDViewControllerWithPopover(parent)
    , m_logic(new UserEditLogic(deps, userUid, this))
{
    const int m = EditorForm::margin;
    const int w = EditorForm::popoverWidth;
    resize(w, EditorForm::popoverHeight);
    EditorForm::whiteBackground(this);
    m_photo = new QLabel(this);
    m_photo->setGeometry((w - 80) / 2, m, 80, 80);
    m_photo->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #999999; border-radius: 40px; "
                                          "background: #eeeeee; }"));
    const int top = m_logic->isNewEntity() ? m : m + 92;
    m_photo->setVisible(!m_logic->isNewEntity());
    EditorForm::caption(QStringLiteral("STR_NAME_OF_THE_EMPLOYEE"), this)->setGeometry(m, top, w - 2 * m, 16);
    m_name = EditorForm::field(QStringLiteral("STR_NAME"), this);
    m_name->setGeometry(m, top + 18, w - 2 * m, 26);
    EditorForm::caption(QStringLiteral("STR_EMAIL_OF_THE_EMPLOYEE"), this)->setGeometry(m, top + 52, w - 2 * m, 16);
    m_login = EditorForm::field(QStringLiteral("STR_EMAIL"), this);
    m_login->setGeometry(m, top + 70, w - 2 * m, 26);
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0); // busy
    m_spinner->setTextVisible(false);
    m_spinner->setGeometry(m, top + 106, w - 2 * m, 6);
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    m_ok = EditorForm::button(QStringLiteral("STR_OK"), true, this);
    const int bw = (w - 3 * m) / 2;
    const int y = EditorForm::popoverHeight - m - EditorForm::buttonHeight;
    cancel->setGeometry(m, y, bw, EditorForm::buttonHeight);
    m_ok->setGeometry(2 * m + bw, y, bw, EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { saveDidClick(); });

    if (m_logic->hasUser() && !m_logic->isNewEntity() && deps.queue)
        showPhoto(*deps.queue, m_logic->user().uid());
    if (m_logic->hasUser()) {
        m_name->setText(m_logic->user().title());
        m_login->setText(m_logic->user().login());
    }
    m_login->setReadOnly(!m_logic->loginEditable());
    if (m_logic->isNewEntity())
        setFirstResponderOnAppear(m_name); // the name field always shows here

    QPointer<UserEditMVC> self(this);
    m_logic->close = [self] {
        if (self)
            self->cancel();
    };
    // Alerts come after the popover closed or the form was restored, out of this call.
    m_logic->showError = [](const QString &text) {
        QTimer::singleShot(0, qApp, [text] { Alerts::showErrorMessage(text); });
    };
    m_logic->showInfo = [](const QString &title, const QString &text) {
        QTimer::singleShot(0, qApp, [title, text] { Alerts::showInfoMessage(title, text); });
    };
    connect(m_logic, &UserEditLogic::stateChanged, this, [this] { refresh(); });
    refresh();
}

void UserEditMVC::showPhoto(DbQueue &queue, const QString &userUid)
{
    // The path comes from synced rows: only a bare file name inside the data folder is read.
    const std::optional<UserPhoto> photo = UserPhoto::fetchOne(
        queue, QStringLiteral("select * from UserPhotos where userUid = ? and pathToOrigFile is not null "
                      "order by id desc limit 1"),
        { userUid });
    if (!photo || !photo->pathToOrigFile())
        return;
    const std::optional<QString> path = DataFolder::shared().filePath(*photo->pathToOrigFile());
    const QImage image = path ? QImage(*path) : QImage();
    if (image.isNull())
        return;
    const qreal dpr = devicePixelRatioF();
    QPixmap round(QSize(80, 80) * dpr);
    round.setDevicePixelRatio(dpr);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 80, 80));
    p.setClipPath(circle);
    p.drawImage(QRectF(0, 0, 80, 80), image);
    p.end();
    m_photo->setStyleSheet(QString());
    m_photo->setPixmap(round);
}

void UserEditMVC::refresh()
{
    m_ok->setEnabled(m_logic->okEnabled());
    m_spinner->setVisible(m_logic->spinnerVisible());
    EditorForm::markInvalid(m_login, m_logic->emailInvalid());
}

void UserEditMVC::saveDidClick()
{
    m_logic->save(m_name->text(), m_login->text());
}

} // namespace velmora
