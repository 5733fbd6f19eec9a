/*
 * Backs the board editor: it reads a board, or starts a fresh one, derives one login-to-role list
 * from the board's admin, writer and reader lists, and builds the member rows shown. Each add or
 * remove the user makes is kept as a RoleChange, and recompute() replays all of them over the
 * stored roles, so the shown roles are always stored roles plus the user's changes.
 * storedChanged() moves that base to a newer stored board and keeps the changes on top. save()
 * inserts a new board, or runs a RecordEdit that checks the user's role on the board as stored at
 * that moment and writes only the name and the lists that really differ.
 */
#include "ViewControllers/Editors/EditBoardLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/RecordEdit.h"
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
    // Stored text is cleaned (empty pieces and repeats dropped) but `wanted` is taken as it is: a
    // stored list that splits into a, an empty piece, b and a again becomes [a, b], which matches
    // a wanted [a, b].
    QStringList have;
    if (stored)
        for (const QString &login : LoginList::split(*stored))
            if (!login.isEmpty()
                && std::none_of(have.cbegin(), have.cend(),
                    [&](const QString &known) { return sameLogin(known, login); }))
                have << login;
    const QStringList want = wanted ? LoginList::split(*wanted) : QStringList();
    // The four-iterator std::equal also compares lengths, and order counts: [a, b] against [b, a]
    // is false, so the list is rewritten.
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
        // No list means nobody holds that role, the same as a list that splits into only empty
        // pieces.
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
    // The creator is added to the lookup so the creator's row exists even though the creator sits
    // in none of the three lists.
    logins << board.creatorEmail();
    std::vector<SDUserSelectCellData> rows
        = SDUserSelectCellData::allUsersByEmails(queue, LoginList::join(logins));
    // rotate moves only the creator to the front and keeps the others in order: [x, c, y] becomes
    // [c, x, y].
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
    // A board is new exactly when no uid was given; its uid then comes from the fresh board, if
    // there is one.
    stored.isNew = !boardUid.has_value();
    if (stored.isNew) {
        stored.board = fresh;
        if (stored.board)
            stored.boardUid = stored.board->uid();
    } else {
        // The fetch can find nothing, and then board and rows stay empty and the constructor
        // leaves the logic without roles.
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
    // With no board every later call that checks m_board refuses or gives nothing.
    if (!m_board)
        return;
    m_roles = storedRoles(*m_board);
    m_rows = std::move(stored.rows);
    // m_known keeps every row ever read or picked; updateUsers() filters it down to the rows of
    // current members.
    m_known = m_rows;
    // Taken from the stored roles before any change, so the user's own role here is the stored one
    // and is not altered by their edits.
    m_currentRole = roleOf(m_login);
    // The parent is set only on a board being created; an existing board keeps its place.
    if (m_parentUid && m_isNewBoard)
        m_board->setParentUid(m_parentUid);
}

void EditBoardLogic::setRole(Roles &roles, const QString &login, BOARD_ROLES role)
{
    // An existing login keeps its place in the list and only its role changes; a new one goes to
    // the end.
    for (auto &[known, knownRole] : roles)
        if (sameLogin(known, login)) {
            knownRole = role;
            return;
        }
    roles.emplace_back(login, role);
}

EditBoardLogic::Roles EditBoardLogic::replay(Roles roles) const
{
    // Changes apply in the order they were made; no role means removal. For stored [(a, reader)],
    // adding a as writer and then removing a leaves [].
    for (const RoleChange &change : m_changes)
        for (const QString &login : change.logins) {
            if (change.role)
                setRole(roles, login, *change.role);
            else
                std::erase_if(roles, [&](const auto &entry) { return sameLogin(entry.first, login); });
        }
    return roles;
}

void EditBoardLogic::recompute()
{
    // Replayed from the stored roles, not from m_roles, so no change is applied twice.
    m_roles = replay(storedRoles(*m_board));
    updateUsers();
}

std::optional<BOARD_ROLES> EditBoardLogic::roleIn(
    const Board &board, const Roles &roles, const QString &login)
{
    if (login.isEmpty())
        return std::nullopt;
    // The creator is checked before the lists, so the creator wins even when also listed under
    // another role.
    if (sameLogin(login, board.creatorEmail()))
        return BOARD_ROLES::CREATOR;
    for (const auto &[known, role] : roles)
        if (sameLogin(known, login))
            return role;
    return std::nullopt;
}

std::optional<BOARD_ROLES> EditBoardLogic::roleOf(const QString &login) const
{
    if (!m_board)
        return std::nullopt;
    return roleIn(*m_board, m_roles, login);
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
    // An admin cannot appoint admins, so the admin key, which comes first, is dropped.
    if (currentRole() == BOARD_ROLES::ADMIN)
        keys.removeFirst();
    return keys;
}

QString EditBoardLogic::roleLabelKey(std::optional<BOARD_ROLES> role)
{
    // No role gives the creator's label.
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
    // A login with no role falls to CREATOR and gets no button. An admin row is removable by the
    // creator, or by that admin alone; a writer or reader row by anyone who can edit.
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
    // m_known can hold a login more than once (picked again, or read again by storedChanged); the
    // first row kept wins.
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
    RoleChange change { {}, role };
    for (const SDUserSelectCellData &row : picked) {
        // Empty logins and the creator are skipped, since the creator's role is fixed. A pick with
        // nothing left still records an empty change and returns true.
        if (row.login.isEmpty() || sameLogin(row.login, m_board->creatorEmail()))
            continue;
        change.logins << row.login;
        m_known.push_back(row);
    }
    m_changes.push_back(std::move(change));
    recompute();
    if (m_services.postEvent)
        m_services.postEvent(QStringLiteral("share_board"), QStringLiteral("additional"), true);
    return true;
}

bool EditBoardLogic::removeUser(const QString &login)
{
    auto row = std::find_if(m_rows.begin(), m_rows.end(),
        [&](const SDUserSelectCellData &r) { return sameLogin(r.login, login); });
    // A login without a shown row is judged by its role alone through a bare row.
    SDUserSelectCellData probe;
    probe.login = login;
    if (!removeButtonShown(row != m_rows.end() ? *row : probe))
        return false;
    m_changes.push_back({ { login }, std::nullopt });
    recompute();
    return true;
}

bool EditBoardLogic::removeCurrentUser()
{
    // The creator cannot leave, and neither can someone who holds no role.
    if (!m_board || currentRole() == BOARD_ROLES::CREATOR || !currentRole())
        return false;
    m_changes.push_back({ { m_login }, std::nullopt });
    // m_left lets save() go ahead for a user whose role would otherwise forbid saving.
    m_left = true;
    recompute();
    return true;
}

std::optional<QString> EditBoardLogic::listText(const Roles &roles, BOARD_ROLES role)
{
    QStringList logins;
    for (const auto &[login, r] : roles)
        if (r == role)
            logins << login;
    // An empty role gives no list at all, not an empty text.
    if (logins.isEmpty())
        return std::nullopt;
    return LoginList::join(logins);
}

std::optional<QString> EditBoardLogic::listText(BOARD_ROLES role) const
{
    return listText(m_roles, role);
}

QString EditBoardLogic::storedChanged(Stored stored, const QString &shownName)
{
    // A new board or a missing board has nothing to move onto: the name shown stays.
    if (m_isNewBoard || !stored.board || !m_board)
        return shownName;
    const QString before = m_board->name();
    m_board = std::move(*stored.board);
    // Rows read with the newer board are added so members added elsewhere get rows.
    for (SDUserSelectCellData &row : stored.rows)
        m_known.push_back(std::move(row));
    // The rights follow the stored board; the user's own changes stay on top of it.
    m_roles = storedRoles(*m_board);
    m_currentRole = roleOf(m_login);
    recompute();
    // If the name field still shows the old stored name, the newer stored name replaces it; a name
    // the user typed stays. Stored "A" renamed elsewhere to "B": a field showing "A" becomes "B",
    // a field showing "C" stays "C".
    return shownName == before ? m_board->name() : shownName;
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
    // Each list assigned once, and only when its members changed: a stored list is kept as it
    // stands otherwise, so an unchanged board counts nothing and is not sent again.
    const auto writeLists = [](Board &board, const Roles &roles) {
        const std::optional<QString> admins = listText(roles, BOARD_ROLES::ADMIN);
        const std::optional<QString> writes = listText(roles, BOARD_ROLES::WRITER);
        const std::optional<QString> reads = listText(roles, BOARD_ROLES::READOR);
        if (!sameMembers(board.admins(), admins))
            board.setAdmins(admins);
        if (!sameMembers(board.writes(), writes))
            board.setWrites(writes);
        if (!sameMembers(board.reads(), reads))
            board.setReads(reads);
    };
    if (m_isNewBoard) {
        m_board->setName(name);
        writeLists(*m_board, m_roles);
        // The order number is worked out under the parent before the insert.
        m_board->calcNextOrderInt(m_queue, true, m_parentUid);
        if (m_services.postEvent)
            m_services.postEvent(QStringLiteral("add_board"), m_board->name(), true);
        if (!m_board->insertToDB(m_queue))
            return SaveResult::Failed;
        FinishMessage::newProjectAdded();
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
        return SaveResult::Inserted;
    }
    // Only what the user changed in the editor, onto the board as stored now, by the user's
    // role on it then.
    const bool nameChanged = name != m_board->name();
    // The check answers with a text (always empty here) to stop the edit and with nothing to let
    // it go on; both callables judge the stored board handed to them.
    const RecordEdit<Board> edit(
        m_board->uid(),
        [this](const Board &stored) -> std::optional<QString> {
            // The role comes from the stored board, so a role lost since loading counts.
            const std::optional<BOARD_ROLES> role = roleIn(stored, storedRoles(stored), m_login);
            const bool manages = role && Board::managesBoard(*role);
            for (const RoleChange &change : m_changes) {
                // Only the creator adds members or gives roles.
                if (change.role && role != BOARD_ROLES::CREATOR)
                    return QString();
                // Anyone else who does not manage the board only leaves it.
                const bool leaving = change.logins.size() == 1 && sameLogin(change.logins.front(), m_login);
                if (!change.role && !leaving && !manages)
                    return QString();
            }
            // With no role changes the only thing left to write is a rename, which needs a
            // managing role.
            if (m_changes.empty() && !manages)
                return QString();
            return std::nullopt;
        },
        [&](Board &stored) {
            const std::optional<BOARD_ROLES> role = roleIn(stored, storedRoles(stored), m_login);
            // The rename is written only for a user who manages the stored board; anything else
            // leaves the name as stored.
            if (nameChanged && role && Board::managesBoard(*role))
                stored.setName(name);
            if (!m_changes.empty())
                writeLists(stored, replay(storedRoles(stored)));
        });
    const EditResult<Board> result = edit.run(m_queue);
    switch (result.kind) {
    case EditOutcome::Kind::Written:
        // The written board becomes the base for further edits.
        m_board = *result.stored;
        FinishMessage::newProjectAdded();
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
        return SaveResult::Updated;
    case EditOutcome::Kind::Unchanged:
        return SaveResult::NoChange;
    case EditOutcome::Kind::Refused:
        return SaveResult::NotAllowed;
    case EditOutcome::Kind::Gone:
        return SaveResult::Gone;
    case EditOutcome::Kind::Failed:
        break;
    }
    // Only the Failed outcome reaches this point; the edit's detail goes into the log.
    VLOG_W(QStringLiteral("board %1 not saved: %2").arg(m_board->uid(), result.detail));
    return SaveResult::Failed;
}

} // namespace velmora
