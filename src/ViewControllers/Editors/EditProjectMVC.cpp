/*
 * Builds the project editor popover and wires EditProjectLogic to its name field, switch, members
 * table and footer button. The logic is always constructed on a worker, even for a new project,
 * and showLoaded() then enables the controls. For an existing project a record watch triggers
 * follow(), which reads the project and its member rows again on a worker and merges them through
 * storedChanged(); a counter drops reads that a newer one has replaced. The footer opens a people
 * picker for the creator, or records leaving for any other member. Save works on a copy on a
 * worker, and finishSave() decides whether the popover closes.
 */
#include "ViewControllers/Editors/EditProjectMVC.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomButton.h"
#include "Controls/MSDPopover.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/RecordEdit.h"
#include "ViewControllers/Editors/EditorForm.h"
#include "ViewControllers/Editors/EditorMembersModel.h"
#include "ViewControllers/Editors/EditorMembersView.h"
#include "ViewControllers/Editors/EditorRecordWatch.h"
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
    EditorForm::typeThrough(m_name, m_nameTyping);
    m_quiet = EditorForm::checkBox(QStringLiteral("STR_DO_NOT_TRACK_CHANGES"), w - 2 * m, this);
    m_quiet->setGeometry(m, m + 32, w - 2 * m, 22);
    m_members = new EditorMembersModel(this);
    m_table = new EditorMembersView(this);
    m_table->setModel(m_members);
    m_table->setItemDelegate(new SDProjectUserCellView(m_table));
    // The table spans the full width, and its height leaves room for two button rows, each
    // buttonHeight plus 8: the footer row, then Cancel and Save.
    m_table->setGeometry(0, m + 60, w, h - m - 60 - 2 * (EditorForm::buttonHeight + 8) - m);
    connect(m_table, &EditorMembersView::removeClicked, this, [this](const QString &login) {
        // Removes before load are ignored, and removeUser()'s result is not checked, so the table
        // is refreshed either way.
        if (!m_logic)
            return;
        m_logic->removeUser(login);
        updateUsers();
    });
    // The footer's title depends on the user's rights: it is given when the project is read.
    m_footer = EditorForm::button(QString(), false, this);
    // The footer sits one button row, plus 8, above the Cancel/Save row.
    m_footer->setGeometry(m, h - m - 2 * EditorForm::buttonHeight - 8, w - 2 * m, EditorForm::buttonHeight);
    connect(m_footer, &QAbstractButton::clicked, this, [this] { footerTap(); });
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    auto *save = EditorForm::button(QStringLiteral("STR_SAVE"), true, this);
    m_save = save;
    const int bw = (w - 3 * m) / 2;
    cancel->setGeometry(m, h - m - EditorForm::buttonHeight, bw, EditorForm::buttonHeight);
    save->setGeometry(2 * m + bw, h - m - EditorForm::buttonHeight, bw, EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(save, &QAbstractButton::clicked, this, [this] { saveDidClick(); });

    // Nothing to type into or press until the project is read; Cancel works at once.
    for (QWidget *control : { static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_quiet),
             static_cast<QWidget *>(m_footer), static_cast<QWidget *>(m_save) })
        control->setEnabled(false);
    // Focus-on-appear is set only for a new project.
    if (!projectUid)
        setFirstResponderOnAppear(m_name);
    readOnWorker(
        queue, this,
        [login = std::move(currentLogin), projectUid, parentUid,
            services = std::move(services)](DbQueue &open) {
            return std::make_shared<EditProjectLogic>(open, login, projectUid, parentUid, services);
        },
        [this](std::shared_ptr<EditProjectLogic> logic) {
            m_logic = std::move(logic);
            showLoaded();
        });
}

EditProjectMVC::~EditProjectMVC() = default;

void EditProjectMVC::showLoaded()
{
    EditProjectLogic &rules = *m_logic;
    // A missing project gives canEdit() false and so the leave title, but the footer then stays
    // disabled.
    m_footer->setText(SDLocalization::localizedStringForKey(rules.canEdit()
            ? QStringLiteral("STR_ADD_USER_TO_PROJECT")
            : QStringLiteral("STR_OUT_FROM_PROJECT")));
    if (rules.hasProject()) {
        m_nameTyping.show(EditorForm::editedRecord(), rules.project().name());
        m_quiet->setChecked(rules.project().isQuiet());
    }
    m_name->setEnabled(true);
    m_name->setReadOnly(!rules.canEdit());
    // Unlike the marker editor, Save is enabled only when a project exists.
    for (QWidget *control : { static_cast<QWidget *>(m_quiet), static_cast<QWidget *>(m_footer),
             static_cast<QWidget *>(m_save) })
        control->setEnabled(rules.hasProject());
    if (rules.isNewProject() && isVisible())
        m_name->setFocus(Qt::OtherFocusReason);
    updateUsers();
    // The watch callback ignores the rows it receives; follow() reads everything again, because
    // member rows come from more than the project row.
    if (rules.hasProject() && !rules.isNewProject())
        m_watch = std::make_unique<EditorRecordWatch>(m_queue, Project::meta().databaseTableName(),
            rules.project().uid(), this, [this](const Rows &) { follow(); });
    Q_EMIT loaded();
}

void EditProjectMVC::follow()
{
    // The project and the rows of its members as stored now, read on a worker.
    const quint64 follow = ++m_follows;
    readOnWorker(
        m_queue, this,
        [uid = m_logic->project().uid()](DbQueue &queue) { return EditProjectLogic::read(queue, uid); },
        [this, follow](EditProjectLogic::Stored stored) {
            if (follow != m_follows || !m_logic)
                return;
            const EditProjectLogic::Form form
                = m_logic->storedChanged(std::move(stored), { m_name->text(), m_quiet->isChecked() });
            // Shown unless the user types in the field.
            m_nameTyping.show(EditorForm::editedRecord(), form.name);
            if (form.isQuiet != m_quiet->isChecked())
                m_quiet->setChecked(form.isQuiet);
            updateUsers();
            Q_EMIT followed();
        });
}

void EditProjectMVC::updateUsers()
{
    if (!m_logic)
        return;
    const EditProjectLogic &rules = *m_logic;
    std::vector<EditorMembersModel::Row> rows;
    const QString leader = SDLocalization::localizedStringForKey(QStringLiteral("STR_BOARD_CREATOR"));
    for (const SDUserSelectCellData &data : rules.userCellDatas())
        rows.push_back({ data, rules.isLeader(data) ? leader : QString(),
            rules.removeButtonShown(data) });
    m_members->setRows(std::move(rows));
}

void EditProjectMVC::footerTap()
{
    if (!m_logic || m_saving)
        return;
    // A non-creator's leave is only recorded locally; it is stored when Save is pressed.
    if (!m_logic->canEdit()) {
        m_logic->removeCurrentUser();
        updateUsers();
        return;
    }
    auto *picker = new SDUserSelectView(m_queue, m_logic->project(), m_logic->sharedUsers());
    // Guards the select callback against the editor being destroyed while the picker stays open.
    QPointer<EditProjectMVC> self(this);
    picker->onSelect = [self](SelectViewMVC &list) {
        if (!self || !self->m_logic)
            return;
        self->m_logic->addMembers(EditorForm::pickedPeople(list));
        self->updateUsers();
    };
    // The list takes the popover's size: its rows arrive later, and showing sizes the
    // content from what it holds then.
    picker->resize(EditorForm::popoverWidth, EditorForm::popoverHeight);
    m_pickerPopover = new MSDPopover(picker, window());
    picker->popover = m_pickerPopover;
    // The popover deletes itself when closed.
    m_pickerPopover->setAttribute(Qt::WA_DeleteOnClose);
    m_pickerPopover->setContentSize(QSize(EditorForm::popoverWidth, EditorForm::popoverHeight));
    m_pickerPopover->showAt(m_footer->mapToGlobal(QPoint(0, 0)));
}

void EditProjectMVC::saveDidClick()
{
    // Clicks are ignored before load, while a save runs, or with an empty name.
    if (!m_logic || m_saving || m_name->text().isEmpty())
        return;
    // What was typed is the name saved; the field follows the stored name again.
    m_nameTyping.end(TypingSession::Cause::Return);
    // The save works on a copy on the worker: the form keeps its rules if it fails.
    m_saving = true;
    m_save->setEnabled(false);
    // The worker saves this copy, leaving m_logic, with its pending changes, untouched if the save
    // fails.
    auto copy = std::make_shared<EditProjectLogic>(*m_logic);
    writeOnWorker(
        m_queue, this,
        [copy, name = m_name->text(), quiet = m_quiet->isChecked()](
            DbQueue &) { return copy->save(name, quiet); },
        [this](EditProjectLogic::SaveResult result) {
            m_saving = false;
            // The flag and button are reset before finishSave(), so Save works again when the
            // editor stays open.
            m_save->setEnabled(true);
            finishSave(result);
        });
}

void EditProjectMVC::finishSave(EditProjectLogic::SaveResult result)
{
    Q_EMIT saved(result);
    if (result == EditProjectLogic::SaveResult::EmptyName)
        return;
    if (result == EditProjectLogic::SaveResult::Failed) {
        // Nothing was stored: the editor stays open with what the user typed.
        Alerts::showErrorMessage(SDLocalization::localizedStringForKey(QStringLiteral("STR_SAVE_FAILED")));
        return;
    }
    if (result == EditProjectLogic::SaveResult::Gone)
        // Deleted meanwhile (by a sync): the change has no project to go to.
        Alerts::showErrorMessage(EditOutcome::goneMessage());
    // After inserting a child project, the row the navigator reports as selected, if any, is
    // expanded.
    if (result == EditProjectLogic::SaveResult::Inserted && m_parentUid && m_navigator)
        if (const std::optional<int> row = m_navigator->selectedRowMenu())
            m_navigator->expandRow(*row);
    // Every result that is neither EmptyName nor Failed closes the editor.
    cancel();
}

} // namespace velmora
