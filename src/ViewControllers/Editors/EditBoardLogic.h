#pragma once

#include "Core/Records/BOARD_ROLES.h"
#include "Core/Records/Board.h"
#include "Core/Records/SDUserSelectCellData.h"
#include "ViewControllers/Editors/EditorServices.h"

#include <optional>
#include <utility>
#include <vector>

namespace velmora {

class DbQueue;

// The board editor's state and rules, without widgets: the board, the working copy of its
// membership (login → role), the member rows, and the checks every operation makes itself.
//
// Roles: the creator (the board's creatorEmail) is CREATOR whatever the lists say; others take
// the role of the first of admins, writes, reads that names them as a whole entry (ASCII case
// ignored), as on the board itself (Board::userRole). Only CREATOR and ADMIN rename and save;
// only CREATOR adds members; removal follows the member-row table. The stored lists keep their
// order; a save with nothing changed writes nothing.
//
// An existing board is edited as stored when OK is pressed: the save (the shared edit,
// RecordEdit) reads the board in its transaction, checks the user's role on that row, and
// writes only what the user changed in the editor: the name, and the members the user added,
// gave a role or removed, applied to the lists as stored then, so members a sync (the board's
// admin on another computer) added or removed meanwhile stay. While the editor is open, a
// stored change reaches what the user has not touched (storedChanged()).
//
// The board and its member rows come either from read() (a worker's call; the screen makes the
// rules from its result, so opening the editor never waits on the database) or from the
// constructor that reads them itself. Member changes enter no queue (a picked member's row
// comes with the pick); the save enters it synchronously, so the screen calls it on a worker.
class EditBoardLogic
{
public:
    enum class SaveResult { EmptyName, NotAllowed, NoChange, Inserted, Updated, Failed, NoBoard, Gone };

    // What the editor shows of a board when it opens.
    struct Stored
    {
        // The uid asked for; a new board's own uid.
        std::optional<QString> boardUid;
        bool isNew = false;
        // None: the stored board was not found.
        std::optional<Board> board;
        // The members with the creator first.
        std::vector<SDUserSelectCellData> rows;
    };
    // A new board of the signed-in user (no database).
    static Board newBoard();
    // The stored board `boardUid` or, with none, `fresh` (a new board), and its member rows.
    // Enters the queue: call it from a worker, never from the GUI thread.
    static Stored read(DbQueue &queue, const std::optional<QString> &boardUid,
        const std::optional<Board> &fresh);

    // Reads the board itself, on the calling thread.
    EditBoardLogic(DbQueue &queue, QString currentLogin, const std::optional<QString> &boardUid,
        const std::optional<QString> &parentUid, EditorServices services = {});
    // From a read() made before; reads nothing.
    EditBoardLogic(DbQueue &queue, QString currentLogin, Stored stored,
        const std::optional<QString> &parentUid, EditorServices services = {});

    bool hasBoard() const { return m_board.has_value(); }
    const Board &board() const { return *m_board; }
    bool isNewBoard() const { return m_isNewBoard; }
    const std::optional<QString> &boardUid() const { return m_boardUid; }

    // The role of a login: CREATOR for the creator, else the listed role; none for others.
    std::optional<BOARD_ROLES> roleOf(const QString &login) const;
    // The user's role as stored when the editor opened: the rights of the whole session, so an
    // administrator who removes themself can still save that.
    std::optional<BOARD_ROLES> currentRole() const { return m_currentRole; }
    bool canEdit() const;
    bool canSave() const { return canEdit(); }
    bool canAddMembers() const { return currentRole() == BOARD_ROLES::CREATOR; }
    // The keys of the add-member menu: admin, editor, reader (no admin entry for an ADMIN).
    QStringList addMenuTitleKeys() const;
    // The key of the role label of a member row.
    static QString roleLabelKey(std::optional<BOARD_ROLES> role);

    const std::vector<SDUserSelectCellData> &userCellDatas() const { return m_rows; }
    bool removeButtonShown(const SDUserSelectCellData &row) const;

    // Gives the picked people `role`; false (nothing changed) unless the user is the creator or
    // the role is CREATOR. Posts "share_board" even for an empty pick, as the menu always has.
    bool addMembers(const std::vector<SDUserSelectCellData> &picked, BOARD_ROLES role);
    // Removes one member, by login; false when the user may not remove that row.
    bool removeUser(const QString &login);
    // The user leaves the board; false for the creator, who cannot leave. A reader or editor
    // may then save: only their own entry goes.
    bool removeCurrentUser();

    // OK: the name (white space counts as text), then the lists; writes only on a change.
    SaveResult save(const QString &name);

    // The stored board as a commit left it, with its member rows (no board: deleted). Returns
    // what the name field shows now: `shownName` when the user changed it, the stored name
    // otherwise; the member rows and the user's role follow too, the user's changes kept.
    QString storedChanged(Stored stored, const QString &shownName);

    // The lists as the save writes them (none for an empty one).
    std::optional<QString> listText(BOARD_ROLES role) const;

private:
    using Roles = std::vector<std::pair<QString, BOARD_ROLES>>;
    // One change the user made to the membership, replayed onto the lists as stored.
    struct RoleChange
    {
        QStringList logins;
        // None: the logins leave the board.
        std::optional<BOARD_ROLES> role;
    };

    static void setRole(Roles &roles, const QString &login, BOARD_ROLES role);
    // The role of `login` on `board` whose lists give `roles`: CREATOR for the creator.
    static std::optional<BOARD_ROLES> roleIn(const Board &board, const Roles &roles, const QString &login);
    // The roles once the user's changes are made to `stored`.
    Roles replay(Roles stored) const;
    static std::optional<QString> listText(const Roles &roles, BOARD_ROLES role);
    void recompute();
    void updateUsers();
    // The roles the stored lists give, admins first: a login listed again keeps its first role.
    static Roles storedRoles(const Board &board);
    static std::vector<SDUserSelectCellData> memberRows(
        DbQueue &queue, const Board &board, const Roles &roles);

    DbQueue &m_queue;
    QString m_login;
    std::optional<Board> m_board;
    std::optional<QString> m_boardUid;
    std::optional<QString> m_parentUid;
    bool m_isNewBoard = false;
    EditorServices m_services;
    std::vector<RoleChange> m_changes;
    // In first appearance order, so rewritten lists keep their stored order.
    Roles m_roles;
    std::vector<SDUserSelectCellData> m_rows;
    // Every row read or picked: the shown rows are those of the current members.
    std::vector<SDUserSelectCellData> m_known;
    std::optional<BOARD_ROLES> m_currentRole;
    bool m_left = false;
};

} // namespace velmora
