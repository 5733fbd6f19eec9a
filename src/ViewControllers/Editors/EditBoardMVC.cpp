#include "ViewControllers/Editors/EditBoardMVC.h"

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
#include "ViewControllers/Editors/SDBoardUserCellView.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

namespace velmora {

EditBoardMVC::EditBoardMVC(DbQueue &queue, QString currentLogin,
    const std::optional<QString> &boardUid, const std::optional<QString> &parentUid,
    NavigatorAccess *navigator, EditorServices services, QWidget *parent)
    : SDViewControllerWithPopover(parent)
    , m_queue(queue)
    , m_navigator(navigator)
    , m_navigatorContext(navigator ? navigator->callbackContext() : nullptr)
    , m_parentUid(parentUid)
{
    const int m = EditorForm::margin;
    resize(width, height);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    EditorForm::caption(QStringLiteral("STR_NAME"), this)->setGeometry(m, m, width - 2 * m, 16);
    m_name = EditorForm::field(QStringLiteral("STR_NAME"), this);
    m_name->setGeometry(m, m + 18, width - 2 * m, 26);
    EditorForm::typeThrough(m_name, m_nameTyping);
    m_members = new EditorMembersModel(this);
    m_table = new EditorMembersView(this);
    m_table->setModel(m_members);
    m_table->setItemDelegate(new SDBoardUserCellView(40, m_table));
    m_table->setGeometry(0, m + 52, width, height - m - 52 - 2 * (EditorForm::buttonHeight + 8) - m);
    connect(m_table, &EditorMembersView::removeClicked, this, [this](const QString &login) {
        if (!m_logic)
            return;
        m_logic->removeUser(login);
        updateUsers();
    });

    // The footer's title depends on the user's rights: it is given when the board is read.
    m_footer = EditorForm::button(QString(), false, this);
    m_footer->setGeometry(m, height - m - 2 * EditorForm::buttonHeight - 8, width - 2 * m,
        EditorForm::buttonHeight);
    connect(m_footer, &QAbstractButton::clicked, this, [this] { footerTap(); });
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    m_save = EditorForm::button(QStringLiteral("STR_OK"), true, this);
    const int bw = (width - 3 * m) / 2;
    cancel->setGeometry(m, height - m - EditorForm::buttonHeight, bw, EditorForm::buttonHeight);
    m_save->setGeometry(2 * m + bw, height - m - EditorForm::buttonHeight, bw, EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { saveDidClick(); });
    m_menu = new QMenu(this);

    // Nothing to type into or press until the board is read; Cancel works at once.
    m_name->setEnabled(false);
    m_footer->setEnabled(false);
    m_save->setEnabled(false);
    startRead(boardUid, std::move(currentLogin), std::move(services));
}

EditBoardMVC::~EditBoardMVC() = default;

void EditBoardMVC::startRead(
    const std::optional<QString> &boardUid, QString currentLogin, EditorServices services)
{
    // A new board is made here (its creator is the signed-in user); only its member rows are
    // read.
    const std::optional<Board> fresh
        = boardUid ? std::nullopt : std::optional<Board>(EditBoardLogic::newBoard());
    // Off the GUI thread: a sync may hold the queue for seconds. The result comes back queued
    // and is dropped when the editor closed meanwhile.
    readOnWorker(
        m_queue, this,
        [boardUid, fresh, parentUid = m_parentUid, login = std::move(currentLogin),
            services = std::move(services)](DbQueue &queue) {
            return std::make_shared<EditBoardLogic>(queue, login,
                EditBoardLogic::read(queue, boardUid, fresh), parentUid, services);
        },
        [this](std::shared_ptr<EditBoardLogic> logic) {
            showLoaded(std::make_unique<EditBoardLogic>(std::move(*logic)));
        });
}

void EditBoardMVC::showLoaded(std::unique_ptr<EditBoardLogic> logic)
{
    m_logic = std::move(logic);
    EditBoardLogic &rules = *m_logic;
    showRights();

    // The role is taken from the entry chosen, never from its text.
    const BOARD_ROLES roles[] = { BOARD_ROLES::ADMIN, BOARD_ROLES::WRITER, BOARD_ROLES::READOR };
    const QStringList allKeys { QStringLiteral("STR_BOARD_ADD_ADMIN"),
        QStringLiteral("STR_BOARD_ADD_EDITOR"), QStringLiteral("STR_BOARD_ADD_READER") };
    const QStringList offered = rules.addMenuTitleKeys();
    for (int i = 0; i < 3; ++i) {
        if (!offered.contains(allKeys[i]))
            continue;
        const BOARD_ROLES role = roles[i];
        m_menu->addAction(SDLocalization::localizedStringForKey(allKeys[i]), this,
            [this, role] { openPicker(role); });
    }

    if (rules.hasBoard())
        m_nameTyping.show(EditorForm::editedRecord(), rules.board().name());
    m_name->setEnabled(true);
    if (rules.isNewBoard()) {
        setFirstResponderOnAppear(m_name);
        // Already on screen: the name takes the keyboard now.
        if (isVisible())
            m_name->setFocus(Qt::OtherFocusReason);
    }
    updateUsers();
    if (rules.hasBoard() && !rules.isNewBoard() && rules.boardUid())
        m_watch = std::make_unique<EditorRecordWatch>(m_queue, Board::meta().databaseTableName(),
            *rules.boardUid(), this, [this](const Rows &) { follow(); });
    Q_EMIT loaded();
}

void EditBoardMVC::showRights()
{
    const EditBoardLogic &rules = *m_logic;
    m_footer->setText(SDLocalization::localizedStringForKey(rules.canEdit()
            ? QStringLiteral("STR_BOARD_ADD_MEMBER")
            : QStringLiteral("STR_OUT_FROM_BOARD")));
    // Only the creator adds members; a member without rights may leave instead.
    m_footer->setEnabled(rules.canAddMembers() || (!rules.canEdit() && rules.currentRole().has_value()));
    m_save->setEnabled(!m_saving
        && (rules.canSave() || (!rules.canEdit() && rules.currentRole().has_value())));
    m_name->setReadOnly(!rules.canEdit());
}

void EditBoardMVC::follow()
{
    // The board and the rows of its members as stored now, read on a worker.
    const quint64 follow = ++m_follows;
    readOnWorker(
        m_queue, this,
        [uid = *m_logic->boardUid()](DbQueue &queue) {
            return EditBoardLogic::read(queue, uid, std::nullopt);
        },
        [this, follow](EditBoardLogic::Stored stored) {
            if (follow != m_follows || !m_logic)
                return;
            // Shown unless the user types in the field.
            m_nameTyping.show(EditorForm::editedRecord(),
                m_logic->storedChanged(std::move(stored), m_name->text()));
            showRights();
            updateUsers();
            Q_EMIT followed();
        });
}

void EditBoardMVC::updateUsers()
{
    if (!m_logic)
        return;
    std::vector<EditorMembersModel::Row> rows;
    for (const SDUserSelectCellData &data : m_logic->userCellDatas())
        rows.push_back({ data,
            SDLocalization::localizedStringForKey(EditBoardLogic::roleLabelKey(m_logic->roleOf(data.login))),
            m_logic->removeButtonShown(data) });
    m_members->setRows(std::move(rows));
}

void EditBoardMVC::footerTap()
{
    if (!m_logic)
        return;
    if (m_logic->canEdit()) {
        if (m_logic->canAddMembers())
            m_menu->popup(m_footer->mapToGlobal(QPoint(0, m_footer->height())));
        return;
    }
    m_logic->removeCurrentUser();
    updateUsers();
}

void EditBoardMVC::openPicker(BOARD_ROLES role)
{
    if (!m_logic || !m_logic->canAddMembers())
        return;
    QStringList members;
    for (const SDUserSelectCellData &row : m_logic->userCellDatas())
        members << row.login;
    auto *picker = new SDUserSelectView(m_queue, m_logic->board(), members.join(QStringLiteral("..")));
    QPointer<EditBoardMVC> self(this);
    picker->onSelect = [self, role](SelectViewMVC &list) {
        if (!self)
            return;
        if (self->m_logic)
            self->m_logic->addMembers(EditorForm::pickedPeople(list), role);
        self->updateUsers();
    };
    // The list takes the popover's size: its rows arrive later, and showing sizes the
    // content from what it holds then.
    picker->resize(EditorForm::popoverWidth, EditorForm::popoverHeight);
    m_pickerPopover = new MSDPopover(picker, window());
    picker->popover = m_pickerPopover;
    m_pickerPopover->setAttribute(Qt::WA_DeleteOnClose);
    m_pickerPopover->setContentSize(QSize(EditorForm::popoverWidth, EditorForm::popoverHeight));
    m_pickerPopover->showAt(m_footer->mapToGlobal(QPoint(0, 0)));
}

void EditBoardMVC::saveDidClick()
{
    if (!m_logic || m_saving)
        return;
    if (m_name->text().isEmpty())
        return;
    // What was typed is the name saved; the field follows the stored name again.
    m_nameTyping.end(TypingSession::Cause::Return);
    // The save works on a copy on the worker: the form keeps its rules if it fails. A member
    // who only left the board saves as the server expects: the lists without them.
    m_saving = true;
    m_save->setEnabled(false);
    auto copy = std::make_shared<EditBoardLogic>(*m_logic);
    writeOnWorker(
        m_queue, this,
        [copy, name = m_name->text()](DbQueue &) { return std::make_pair(copy->save(name), copy); },
        [this](std::pair<EditBoardLogic::SaveResult, std::shared_ptr<EditBoardLogic>> done) {
            m_saving = false;
            m_save->setEnabled(true);
            finishSave(done.first, *done.second);
        });
}

void EditBoardMVC::finishSave(EditBoardLogic::SaveResult result, const EditBoardLogic &stored)
{
    using R = EditBoardLogic::SaveResult;
    Q_EMIT saved(result);
    if (result == R::EmptyName)
        return;
    if (result == R::Failed) {
        Alerts::showErrorMessage(SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_MESSAGE")));
        return;
    }
    if (result == R::Gone)
        // Deleted meanwhile (by a sync): the change has no board to go to.
        Alerts::showErrorMessage(EditOutcome::goneMessage());
    // The navigator may have been replaced while this editor was open.
    if ((result == R::Inserted || result == R::Updated) && m_navigator && m_navigatorContext) {
        if (m_parentUid)
            if (const std::optional<int> row = m_navigator->selectedRowMenu())
                m_navigator->expandRow(*row);
        // Tied to the navigator, not to this editor, which closes now: the opening is dropped
        // with the navigator if the main window is replaced within the delay.
        QTimer::singleShot(m_openDelay, m_navigatorContext.data(),
            [navigator = m_navigator, uid = *stored.boardUid()] { navigator->openRow(uid); });
    }
    cancel();
}

} // namespace velmora
