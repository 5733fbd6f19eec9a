#pragma once

#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Task/Task.h"
#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class Database;
class DbQueue;
class SDUserDefaults;

// The starter data of a new account: three tags, four markers, six sample projects (the fifth
// with a sub-project), a task about tags and seven sample tasks in the welcome project. Names
// are the texts of their keys in the interface language of the moment. Everything is written
// as new local records (usn 0), so the next sync uploads it.
//
// The whole set is written in one transaction: a run that fails leaves none of it behind, and
// a program that stops mid-way never keeps half a set. A tag or marker that can't be inserted
// is skipped; the rest goes on.
//
// Thread: the caller's; it enters the database queue itself (never call it inside a block).
class SDWizardDataToSave
{
public:
    // Null: the shared queue and settings.
    explicit SDWizardDataToSave(DbQueue *queue = nullptr, SDUserDefaults *defaults = nullptr);

    bool createProject0 = true;
    bool createProject1 = true;
    bool createProject2 = true;
    bool createProject3 = true;
    bool createProject4 = true;
    bool createProject5 = true;

    std::optional<Project> parentProject;
    std::optional<QString> currentLogin;

    Tag importantTag;
    Tag urgentTag;
    Tag attentionTag;
    Marker greenMarker;
    Marker yellowMarker;
    Marker blueMarker;
    Marker orangeMarker;

    // Writes the set and calls the handler once at the end (also after a failure, which is
    // logged). True when the set was committed.
    bool saveDataToBase(const std::function<void()> &completeHandler);

    // Writes one task inside an open access.
    Result<Task> createTask(bool today, const QString &name, Database &db,
        const std::optional<Project> &project, const std::optional<Task> &parent,
        const std::optional<QString> &comment, const std::optional<Marker> &marker,
        const std::vector<const Tag *> &tags);

private:
    Result<void> createProjectWithName(Database &db, const QString &name);
    Result<void> createSubProjectWithName(Database &db, const QString &name, const QString &subName);
    Result<void> createTagsAndMarkersByDefault(Database &db);
    Result<void> createTestProjectWithTasks(Database &db);

    DbQueue *m_queue;
    SDUserDefaults *m_defaults;
};

} // namespace velmora
