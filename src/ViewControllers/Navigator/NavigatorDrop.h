#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class DbQueue;
class TasksCache;

// What a drop on a navigator row writes: tasks dragged from the task list and cards dragged
// from a board get today's term, focus, a tag, a marker, a project, a performer or a board; a
// card dropped on a list target becomes a new task (the card stays), a task dropped on a board
// becomes a card there. Project rows dragged inside the Projects section are reordered or
// nested (moveProject).
//
// Every dragged uid is resolved before anything is written: a task must be in the task cache
// and authored by the user, a card must exist (a bound lookup) and, to change its board, belong
// to a board the user may edit; other uids are skipped and nothing is written for them. All
// writes of one drop are one transaction; the task cache's nodes follow only after the commit,
// so a failed drop changes nothing anywhere.
//
// Thread: apply() and moveProject() run on a worker (they wait for the database queue, never
// inside a block of it) and touch no widget; the caller refreshes, toasts and syncs on the GUI
// thread.
class NavigatorDrop
{
public:
    enum class Target { Today, Focus, Tag, Board, Marker, Project, Person };

    struct Request
    {
        Target target = Target::Today;
        // The tag, board, marker or project uid, or the person's e-mail.
        QString targetUid;
        QStringList uids;
        // A navigator project row is being dragged: a uid not in the cache is not a card.
        bool draggingProject = false;
        std::optional<QString> login;
        // Today on the user's wall clock, as the terms store it: 00:00:00 and 23:59:59 (UTC).
        QDateTime todayBegin;
        QDateTime todayEnd;
        bool addingTasksToBottom = false;
    };

    struct Outcome
    {
        int changed = 0; // tasks and cards written, tasks and cards made
        int foreign = 0; // someone else's task, or a card of a board the user may not edit
        int unknown = 0; // neither a cached task nor a stored card
        int alreadyThere = 0; // the task already had the tag
        bool failed = false; // the transaction failed: nothing was written
        bool boardChanged = false; // a card was made or moved: the board view reloads
        bool taskToProject = false; // usage event "drop_task_to_project"
        bool taskToPerson = false; // usage event "drop_task_to_teammate"
    };

    static Outcome apply(DbQueue &queue, TasksCache &cache, const Request &request);

    enum class MoveResult { Moved, Refused, Failed };
    // Where a dragged project goes relative to the target project.
    enum class Place {
        Above, // takes the target's place among its siblings; the target and those after it
               // move one place down
        After, // right after the target among its siblings (a drop below the last project)
        Onto, // becomes the target's child; the new parent is stored open
    };
    // Only the user's own projects move and only their own siblings shift; a project is never
    // moved under itself or its own descendants, and one with child projects is not nested
    // (a nested tree is never nested again).
    static MoveResult moveProject(DbQueue &queue, const QString &draggedUid,
        const QString &targetUid, Place place);
};

} // namespace velmora
