#include "ViewControllers/Editors/EditProjectMVC.h"

#include "Controls/MSDCustomButton.h"
#include "Controls/MSDPopover.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Editors/EditorForm.h"
#include "ViewControllers/Editors/EditorMembersModel.h"
#include "ViewControllers/Editors/EditorMembersView.h"
#include "ViewControllers/Editors/NavigatorAccess.h"
#include "ViewControllers/Editors/SDProjectUserCellView.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>

namespace velmora {

EditProjectMVC::EditProjectMVC(DbQueue &queue, QString currentLogin,
    const std::optional<QString> &projectUid, const std::optional<QString> &parentUid,
    NavigatorAccess *navigator, EditorServices services, QWidget *parent)
    : SDViewControllerWithPopover(parent)
    , m_queue(queue)
    , m_logic(queue, std::move(currentLogin), projectUid, parentUid, std::move(services))
    , m_navigator(navigator)
    , m_parentUid(parentUid)
{
    const int m = EditorForm::margin;
    const int w = EditorForm::popoverWidth;
    const int h = EditorForm::popoverHeight;
    resize(w, h);
    EditorForm::whiteBackground(this);
    m_name = EditorForm::field(QStringLiteral("STR_NAME"), this);
    m_name->setGeometry(m, m, w - 2 * m, 26);
    m_quiet = new QCheckBox(
        SDLocalization::localizedStringForKey(QStringLiteral("STR_DO_NOT_TRACK_CHANGES")), this);
    m_quiet->setGeometry(m, m + 32, w - 2 * m, 22);
    m_members = new EditorMembersModel(this);
    m_table = new EditorMembersView(this);
    m_table->setModel(m_members);
    m_table->setItemDelegate(new SDProjectUserCellView(m_table));
    m_table->setGeometry(0, m + 60, w, h - m - 60 - 2 * (EditorForm::buttonHeight + 8) - m);
    connect(m_table, &EditorMembersView::removeClicked, this, [this](const QString &login) {
        m_logic.removeUser(login);
        updateUsers();
    });
    m_footer = EditorForm::button(m_logic.canEdit() ? QStringLiteral("STR_ADD_USER_TO_PROJECT")
                                                    : QStringLiteral("STR_OUT_FROM_PROJECT"),
        false, this);
    m_footer->setGeometry(m, h - m - 2 * EditorForm::buttonHeight - 8, w - 2 * m, EditorForm::buttonHeight);
    connect(m_footer, &QAbstractButton::clicked, this, [this] { footerTap(); });
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    auto *save = EditorForm::button(QStringLiteral("STR_SAVE"), true, this);
    const int bw = (w - 3 * m) / 2;
    cancel->setGeometry(m, h - m - EditorForm::buttonHeight, bw, EditorForm::buttonHeight);
    save->setGeometry(2 * m + bw, h - m - EditorForm::buttonHeight, bw, EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(save, &QAbstractButton::clicked, this, [this] { saveDidClick(); });

    if (m_logic.hasProject()) {
        m_name->setText(m_logic.project().name());
        m_quiet->setChecked(m_logic.project().isQuiet());
    }
    m_name->setReadOnly(!m_logic.canEdit());
    if (m_logic.isNewProject())
        setFirstResponderOnAppear(m_name);
    updateUsers();
}

void EditProjectMVC::updateUsers()
{
    std::vector<EditorMembersModel::Row> rows;
    const QString leader = SDLocalization::localizedStringForKey(QStringLiteral("STR_BOARD_CREATOR"));
    for (const SDUserSelectCellData &data : m_logic.userCellDatas())
        rows.push_back({ data, m_logic.isLeader(data) ? leader : QString(),
            m_logic.removeButtonShown(data) });
    m_members->setRows(std::move(rows));
}

void EditProjectMVC::footerTap()
{
    if (!m_logic.canEdit()) {
        m_logic.removeCurrentUser();
        updateUsers();
        return;
    }
    auto *picker = new SDUserSelectView(m_queue, m_logic.project(), m_logic.sharedUsers());
    QPointer<EditProjectMVC> self(this);
    picker->onSelect = [self](SelectViewMVC &list) {
        if (!self)
            return;
        QStringList logins;
        for (const SDSelectViewItemPtr &item : list.selectedItems())
            logins << item->selectViewItemUid();
        self->m_logic.addMembers(logins);
        self->updateUsers();
    };
    m_pickerPopover = new MSDPopover(picker, window());
    picker->popover = m_pickerPopover;
    m_pickerPopover->setAttribute(Qt::WA_DeleteOnClose);
    m_pickerPopover->setContentSize(QSize(EditorForm::popoverWidth, EditorForm::popoverHeight));
    m_pickerPopover->showAt(m_footer->mapToGlobal(QPoint(0, 0)));
}

void EditProjectMVC::saveDidClick()
{
    const EditProjectLogic::SaveResult result = m_logic.save(m_name->text(), m_quiet->isChecked());
    if (result == EditProjectLogic::SaveResult::EmptyName)
        return;
    if (result == EditProjectLogic::SaveResult::Inserted && m_parentUid && m_navigator)
        if (const std::optional<int> row = m_navigator->selectedRowMenu())
            m_navigator->expandRow(*row);
    cancel();
}

} // namespace velmora
