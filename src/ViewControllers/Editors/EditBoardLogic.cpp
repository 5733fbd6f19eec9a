#include "ViewControllers/Editors/EditBoardLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Utils/FinishMessage.h"

#include <algorithm>

namespace velmora {

namespace {

bool sameLogin(const QString &a, const QString &b)
{
    return LoginList::sameLogin(a, b);
}

// Whether a stored list already says what `wanted` says: the same members in the same order,
// whatever empty pieces or repeats the stored text carries. The empty text and no list both
// name nobody, so neither is rewritten as the other.
bool sameMembers(const std::optional<QString> &stored, const std::optional<QString> &wanted)
{
    QStringList have;
    if (stored)
        for (const QString &login : LoginList::split(*stored))
            if (!login.isEmpty()
                && std::none_of(have.cbegin(), have.cend(),
                    [&](const QString &known) { return sameLogin(known, login); }))
                have << login;
    const QStringList want = wanted ? LoginList::split(*wanted) : QStringList();
    return std::equal(have.cbegin(), have.cend(), want.cbegin(), want.cend(), sameLogin);
}

} // namespace

Board EditBoardLogic::newBoard()
{
    return Board(QString());
}

EditBoardLogic::Roles EditBoardLogic::storedRoles(const Board &board)
{
    Roles roles;
    const std::pair<const std::optional<QString> &, BOARD_ROLES> lists[] = {
        { board.admins(), BOARD_ROLES::ADMIN },
        { board.writes(), BOARD_ROLES::WRITER },
        { board.reads(), BOARD_ROLES::READOR },
    };
    for (const auto &[list, role] : lists) {
        if (!list)
            continue;
        for (const QString &login : LoginList::split(*list)) {
            // The lists are read admins first: a login listed again keeps the role it was
            // given first, the role Board::userRole gives it on the board itself.
            if (login.isEmpty()
                || std::any_of(roles.cbegin(), roles.cend(),
                    [&](const auto &entry) { return sameLogin(entry.first, login); }))
                continue;
            roles.emplace_back(login, role);
        }
    }
    return roles;
}

std::vector<SDUserSelectCellData> EditBoardLogic::memberRows(
    DbQueue &queue, const Board &board, const Roles &roles)
{
    QStringList logins;
    for (const auto &[login, role] : roles)
        logins << login;
    logins << board.creatorEmail();
    std::vector<SDUserSelectCellData> rows
        = SDUserSelectCellData::allUsersByEmails(queue, LoginList::join(logins));
    auto creator = std::find_if(rows.begin(), rows.end(),
        [&](const SDUserSelectCellData &r) { return sameLogin(r.login, board.creatorEmail()); });
    if (creator != rows.end())
        std::rotate(rows.begin(), creator, creator + 1);
    return rows;
}

EditBoardLogic::Stored EditBoardLogic::read(
    DbQueue &queue, const std::optional<QString> &boardUid, const std::optional<Board> &fresh)
{
    Stored stored;
    stored.boardUid = boardUid;
    stored.isNew = !boardUid.has_value();
    if (stored.isNew) {
        stored.board = fresh;
        if (stored.board)
            stored.boardUid = stored.board->uid();
    } else {
        stored.board = Board::fetchOneWithUid(queue, boardUid);
    }
    if (stored.board)
        stored.rows = memberRows(queue, *stored.board, storedRoles(*stored.board));
    return stored;
}

EditBoardLogic::EditBoardLogic(DbQueue &queue, QString currentLogin,
    const std::optional<QString> &boardUid, const std::optional<QString> &parentUid,
    EditorServices services)
    : EditBoardLogic(queue, std::move(currentLogin),
          read(queue, boardUid, boardUid ? std::nullopt : std::optional<Board>(newBoard())),
          parentUid, std::move(services))
{
}

EditBoardLogic::EditBoardLogic(DbQueue &queue, QString currentLogin, Stored stored,
    const std::optional<QString> &parentUid, EditorServices services)
    : m_queue(queue)
    , m_login(std::move(currentLogin))
    , m_board(std::move(stored.board))
    , m_boardUid(std::move(stored.boardUid))
    , m_parentUid(parentUid)
    , m_isNewBoard(stored.isNew)
    , m_services(std::move(services))
{
    if (!m_board)
        return;
    m_roles = storedRoles(*m_board);
    m_rows = std::move(stored.rows);
    m_known = m_rows;
    m_currentRole = roleOf(m_login);
    if (m_parentUid)
        m_board->setParentUid(m_parentUid);
}

void EditBoardLogic::setRole(const QString &login, BOARD_ROLES role)
{
    for (auto &[known, knownRole] : m_roles)
        if (sameLogin(known, login)) {
            knownRole = role;
            return;
        }
    m_roles.emplace_back(login, role);
}

std::optional<BOARD_ROLES> EditBoardLogic::roleOf(const QString &login) const
{
    if (!m_board || login.isEmpty())
        return std::nullopt;
    if (sameLogin(login, m_board->creatorEmail()))
        return BOARD_ROLES::CREATOR;
    for (const auto &[known, role] : m_roles)
        if (sameLogin(known, login))
            return role;
    return std::nullopt;
}

bool EditBoardLogic::canEdit() const
{
    const std::optional<BOARD_ROLES> role = currentRole();
    return role == BOARD_ROLES::CREATOR || role == BOARD_ROLES::ADMIN;
}

QStringList EditBoardLogic::addMenuTitleKeys() const
{
    QStringList keys { QStringLiteral("STR_BOARD_ADD_ADMIN"), QStringLiteral("STR_BOARD_ADD_EDITOR"),
        QStringLiteral("STR_BOARD_ADD_READER") };
    if (currentRole() == BOARD_ROLES::ADMIN)
        keys.removeFirst();
    return keys;
}

QString EditBoardLogic::roleLabelKey(std::optional<BOARD_ROLES> role)
{
    switch (role.value_or(BOARD_ROLES::CREATOR)) {
    case BOARD_ROLES::ADMIN: return QStringLiteral("STR_BOARD_ADMIN");
    case BOARD_ROLES::WRITER: return QStringLiteral("STR_BOARD_EDITOR");
    case BOARD_ROLES::READOR: return QStringLiteral("STR_BOARD_READER");
    case BOARD_ROLES::CREATOR: break;
    }
    return QStringLiteral("STR_BOARD_CREATOR");
}

bool EditBoardLogic::removeButtonShown(const SDUserSelectCellData &row) const
{
    const std::optional<BOARD_ROLES> role = roleOf(row.login);
    switch (role.value_or(BOARD_ROLES::CREATOR)) {
    case BOARD_ROLES::ADMIN:
        return currentRole() == BOARD_ROLES::CREATOR
            || (currentRole() == BOARD_ROLES::ADMIN && sameLogin(row.login, m_login));
    case BOARD_ROLES::WRITER:
    case BOARD_ROLES::READOR:
        return canEdit();
    case BOARD_ROLES::CREATOR:
        break;
    }
    return false;
}

void EditBoardLogic::updateUsers()
{
    const auto isMember = [this](const QString &login) { return roleOf(login).has_value(); };
    std::vector<SDUserSelectCellData> rows;
    for (const SDUserSelectCellData &row : m_known)
        if (isMember(row.login)
            && std::none_of(rows.cbegin(), rows.cend(),
                [&](const SDUserSelectCellData &r) { return sameLogin(r.login, row.login); }))
            rows.push_back(row);
    // The creator first, the others in the order they were read or picked.
    auto creator = std::find_if(rows.begin(), rows.end(),
        [&](const SDUserSelectCellData &r) { return sameLogin(r.login, m_board->creatorEmail()); });
    if (creator != rows.end())
        std::rotate(rows.begin(), creator, creator + 1);
    m_rows = std::move(rows);
}

bool EditBoardLogic::addMembers(const std::vector<SDUserSelectCellData> &picked, BOARD_ROLES role)
{
    if (!m_board || !canAddMembers() || role == BOARD_ROLES::CREATOR)
        return false;
    for (const SDUserSelectCellData &row : picked) {
        if (row.login.isEmpty() || sameLogin(row.login, m_board->creatorEmail()))
            continue;
        setRole(row.login, role);
        m_known.push_back(row);
    }
    updateUsers();
    if (m_services.postEvent)
        m_services.postEvent(QStringLiteral("share_board"), QStringLiteral("additional"), true);
    return true;
}

bool EditBoardLogic::removeUser(const QString &login)
{
    auto row = std::find_if(m_rows.begin(), m_rows.end(),
        [&](const SDUserSelectCellData &r) { return sameLogin(r.login, login); });
    SDUserSelectCellData probe;
    probe.login = login;
    if (!removeButtonShown(row != m_rows.end() ? *row : probe))
        return false;
    std::erase_if(m_roles, [&](const auto &entry) { return sameLogin(entry.first, login); });
    updateUsers();
    return true;
}

bool EditBoardLogic::removeCurrentUser()
{
    if (!m_board || currentRole() == BOARD_ROLES::CREATOR || !currentRole())
        return false;
    std::erase_if(m_roles, [&](const auto &entry) { return sameLogin(entry.first, m_login); });
    m_left = true;
    updateUsers();
    return true;
}

std::optional<QString> EditBoardLogic::listText(BOARD_ROLES role) const
{
    QStringList logins;
    for (const auto &[login, r] : m_roles)
        if (r == role)
            logins << login;
    if (logins.isEmpty())
        return std::nullopt;
    return LoginList::join(logins);
}

EditBoardLogic::SaveResult EditBoardLogic::save(const QString &name)
{
    if (!m_board)
        return SaveResult::NoBoard;
    if (name.isEmpty())
        return SaveResult::EmptyName;
    // Checked here, not only by the disabled button: a reader's or editor's OK writes only their
    // own leaving, never a rename or another member's change.
    if (!canSave() && !m_left)
        return SaveResult::NotAllowed;
    if (canSave())
        m_board->setName(name);
    // Each list assigned once, and only when its members changed: a stored list is kept as it
    // stands otherwise, so an unchanged board counts nothing and is not sent again.
    const std::optional<QString> admins = listText(BOARD_ROLES::ADMIN);
    const std::optional<QString> writes = listText(BOARD_ROLES::WRITER);
    const std::optional<QString> reads = listText(BOARD_ROLES::READOR);
    if (!sameMembers(m_board->admins(), admins))
        m_board->setAdmins(admins);
    if (!sameMembers(m_board->writes(), writes))
        m_board->setWrites(writes);
    if (!sameMembers(m_board->reads(), reads))
        m_board->setReads(reads);
    if (m_board->usn() != 0)
        return SaveResult::NoChange;
    bool written = false;
    if (m_isNewBoard) {
        m_board->calcNextOrderInt(m_queue, true, m_parentUid);
        if (m_services.postEvent)
            m_services.postEvent(QStringLiteral("add_board"), m_board->name(), true);
        written = m_board->insertToDB(m_queue);
    } else {
        written = m_board->updateInDB(m_queue);
    }
    if (!written)
        return SaveResult::Failed;
    FinishMessage::newProjectAdded();
    RecordHooks::updateAll();
    RecordHooks::startSync(false);
    return m_isNewBoard ? SaveResult::Inserted : SaveResult::Updated;
}

} // namespace velmora
