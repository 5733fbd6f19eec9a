#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// What an item row of the navigator shows: a project, a shared project, a board, a shared
// board, a tag, a marker or a person.
enum class NavRowKind { Project, AvailableProject, Board, AvailableBoard, Tag, Marker, User };

// One item row below a section header, read by the section's query and counted before it is
// shown: a read-only value, replaced whole by every refresh (names, counts, unread marks and
// collapse flags are always those of the last read). Tree kinds (projects, boards, tags) carry
// a parent uid and a stored collapse flag; tree building gives them a level and whether they
// have children.
//
// Thread: a plain value, built on a worker and handed to the GUI thread whole.
struct SDNavCellData
{
    NavRowKind kind = NavRowKind::Project;
    std::optional<qint64> id;
    std::optional<QString> uid;
    QString name;
    bool existUnreadedTasks = false;
    int tasksCount = 0;

    // Tree rows.
    std::optional<QString> parentUid;
    bool collapsed = true;
    int level = 0;
    bool hasChildren = false;

    // Kind fields, read from the row's columns of the same names.
    bool creatorIsCurrentUser = false; // projects, boards, tags, markers
    std::optional<QString> sharedUsers; // projects
    std::optional<qint64> orderInt; // projects
    std::optional<QString> backColor; // tags, markers
    std::optional<QString> textColor; // markers
    std::optional<QString> color; // boards
    bool isSharedBoard = false; // boards
    QString email; // people: their login, which identifies the row
    std::optional<QString> userImageFile; // people: a bare file name in the data folder

    // The row's picture when it is not a named one: tinted tag and marker shapes, photos.
    QImage icon;

    // The text that identifies the row within its section: the person's e-mail, else the uid
    // ("" without one).
    QString getCellUid() const;
    bool isTreeKind() const { return isTreeKind(kind); }
    static bool isTreeKind(NavRowKind kind);
    // The named picture of a row without its own image: "Project-aviable" for a project
    // someone else created, "Project-shared" for one with members, "project-24";
    // "sharedBoards" or "boards_32"; "emp_simple_32" for a person without photo.
    QString iconName() const;

    // The rows a tree section shows, in display order, from the rows of one query in query
    // order: each row under the row its parent uid names (a later row of the same uid takes the
    // children), the others as roots; roots at level 0, children one deeper, in query order;
    // the descendants of a collapsed row left out; rows whose parent uids form a ring never
    // shown. Every row gets `level` and `hasChildren`.
    static std::vector<SDNavCellData> treeItemsFlatArr(const std::vector<SDNavCellData> &rows);
};

} // namespace velmora
