/*
 * Writes the wizard's starter set in one database transaction. saveDataToBase picks the injected
 * queue and settings or the shared ones, reads the signed-in login, then runs the project,
 * sub-project, tag-and-marker and sample-task steps in that order inside inTransaction. The steps
 * share state through members. currentLogin names the creator and performer of each task.
 * parentProject, set only when the welcome project is written, is the project the sample tasks go
 * into. The first step that returns an error ends the block with that error.
 */
#include "Core/Wizard/SDWizardDataToSave.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

namespace velmora {

namespace {

// Text colour of all four markers; only their back colours differ.
const QString kBlack = QStringLiteral("#000000");

} // namespace

// Names are looked up here, so they follow the interface language at the time the object is built,
// not at the time saveDataToBase runs.
SDWizardDataToSave::SDWizardDataToSave(DbQueue *queue, SDUserDefaults *defaults)
    : importantTag(SDLocalization::text("STR_Important"), QStringLiteral("#feec04"))
    , urgentTag(SDLocalization::text("STR_Urgent"), QStringLiteral("#df0907"))
    , attentionTag(SDLocalization::text("STR_Attention"), QStringLiteral("#008992"))
    , greenMarker(SDLocalization::text("STR_GREEN_MARKER"), false, QStringLiteral("#b4d8aa"), kBlack)
    , yellowMarker(SDLocalization::text("STR_YELLOW_MARKER"), false, QStringLiteral("#ffe59a"), kBlack)
    , blueMarker(SDLocalization::text("STR_BLUE_MARKER"), false, QStringLiteral("#a4c2f4"), kBlack)
    , orangeMarker(SDLocalization::text("STR_ORANGE_MARKER"), false, QStringLiteral("#f7cb9c"), kBlack)
    , m_queue(queue)
    , m_defaults(defaults)
{ }

bool SDWizardDataToSave::saveDataToBase(const std::function<void()> &completeHandler)
{
    // A null injected pointer falls back to the shared queue, which can itself be null when the
    // database is not open; the branch below handles that case.
    DbQueue *queue = m_queue ? m_queue : DatabaseSetup::dbQueue();
    SDUserDefaults &defaults = m_defaults ? *m_defaults : SDUserDefaults::shared();
    // Stays false on every path except a committed transaction, so the return value and the error
    // log agree.
    bool written = false;
    if (!queue) {
        VLOG_E(QStringLiteral("starter data not written: the database is not open"));
    } else {
        // Read before entering the queue. With no login stored, currentLogin is empty and the
        // tasks get an empty creator (value_or in createTask).
        const std::optional<QString> login = defaults.stringValue(SETTINGS_KEY::Login);
        const Result<void> result = queue->inTransaction([&](Database &db) -> Result<void> {
            // Reset on every run, so a second call on the same object never files tasks under a
            // project from an earlier run. It is set again only if the welcome project is created
            // below.
            parentProject.reset();
            currentLogin = login;
            // Switch i goes with key i: createProject0 writes the welcome project, and 1 to 4
            // write the master projects. createProject5 is handled apart because it writes a pair.
            const bool switches[] = { createProject0, createProject1, createProject2,
                createProject3, createProject4 };
            const char *keys[] = { "STR_PROJECT_WELCOME", "STR_MasterProject1",
                "STR_MasterProject2", "STR_MasterProject3", "STR_MasterProject4" };
            for (int i = 0; i < 5; ++i) {
                if (!switches[i])
                    continue;
                // The first failed insert returns its error out of the block, so the later
                // projects, tags and tasks are not attempted.
                if (Result<void> made = createProjectWithName(db, SDLocalization::text(keys[i])); !made.ok())
                    return made.error();
            }
            if (createProject5) {
                if (Result<void> made = createSubProjectWithName(
                        db, SDLocalization::text("STR_MasterProject5"), SDLocalization::text("STR_MasterProject6"));
                    !made.ok())
                    return made.error();
            }
            if (Result<void> made = createTagsAndMarkersByDefault(db); !made.ok())
                return made.error();
            // Its result is the block's result: success only when every step above also succeeded.
            return createTestProjectWithTasks(db);
        });
        written = result.ok();
        if (!written)
            VLOG_E(QStringLiteral("starter data not written: ") + result.error().detail);
    }
    // Runs on the missing-queue path, the failure path and the success path, always after the
    // transaction has ended.
    if (completeHandler)
        completeHandler();
    return written;
}

Result<void> SDWizardDataToSave::createProjectWithName(Database &db, const QString &name)
{
    // The order is computed before the insert, so the row is written with it.
    Project project(name);
    project.calcNextOrderInt(db, false);
    if (Result<void> inserted = project.insert(db); !inserted.ok())
        return inserted.error();
    // The welcome project is recognised by its localized name, looked up again here; a match makes
    // it the project of the sample tasks.
    if (name == SDLocalization::text("STR_PROJECT_WELCOME"))
        parentProject = project;
    return {};
}

Result<void> SDWizardDataToSave::createSubProjectWithName(
    Database &db, const QString &name, const QString &subName)
{
    Project parent(name);
    Project child(subName);
    // Both orders are taken before either is written: the pair shares one order.
    parent.calcNextOrderInt(db, false);
    child.calcNextOrderInt(db, false);
    // The child points at the parent's uid before either row exists. The parent is written first,
    // and a failed parent insert keeps the child from being written.
    child.setParentUid(parent.uid());
    if (Result<void> inserted = parent.insert(db); !inserted.ok())
        return inserted.error();
    return child.insert(db);
}

Result<void> SDWizardDataToSave::createTagsAndMarkersByDefault(Database &db)
{
    // A tag or marker whose insert fails is logged and left out; its error is not returned.
    for (Tag *tag : { &importantTag, &urgentTag, &attentionTag }) {
        tag->calcNextOrderInt(db, false);
        if (Result<void> inserted = tag->insert(db); !inserted.ok())
            VLOG_W(QStringLiteral("starter tag skipped: ") + inserted.error().detail);
    }
    // The orange marker is written too: sample task 5 carries it.
    for (Marker *marker : { &greenMarker, &yellowMarker, &blueMarker, &orangeMarker }) {
        marker->calcNextOrderInt(db, false);
        if (Result<void> inserted = marker->insert(db); !inserted.ok())
            VLOG_W(QStringLiteral("starter marker skipped: ") + inserted.error().detail);
    }
    // The tags note carries the important tag's uid and has no project, parent, comment or marker.
    // Unlike a skipped tag, a failure here ends the whole set.
    const Result<Task> about = createTask(false, SDLocalization::text("STR_TXT_ABOUT_TAGS"), db, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, { &importantTag });
    if (!about.ok())
        return about.error();
    return {};
}

Result<void> SDWizardDataToSave::createTestProjectWithTasks(Database &db)
{
    struct Sample
    {
        const char *name;
        const char *comment;
    };
    // Seven title keys. Three samples have no subtitle (nullptr) and so get no comment.
    const Sample samples[] = { { "STR_START_TASKS1_TITLE", "STR_START_TASKS1_SUBTITLE" },
        { "STR_START_TASKS2_TITLE", "STR_START_TASKS2_SUBTITLE" },
        { "STR_START_TASKS3_TITLE", nullptr }, { "STR_START_TASKS4_TITLE", nullptr },
        { "STR_START_TASKS5_TITLE", "STR_START_TASKS5_SUBTITLE" },
        { "STR_START_TASKS6_TITLE", nullptr },
        { "STR_START_TASKS7_TITLE", "STR_START_TASKS7_SUBTITLE" } };
    // Holds the fourth sample once it is written, so the fifth sample can become its subtask.
    std::optional<Task> task4;
    for (int i = 0; i < 7; ++i) {
        const Sample &sample = samples[i];
        // Only index 4, the fifth sample, gets a parent (task4, written at i = 3), the orange
        // marker and the attention tag. Every other index passes none of them.
        const bool fifth = i == 4;
        const std::optional<QString> comment
            = sample.comment ? std::optional<QString>(SDLocalization::text(sample.comment)) : std::nullopt;
        // Every sample goes into parentProject. When the welcome project was switched off,
        // parentProject is empty and the tasks are written without a project.
        Result<Task> task = createTask(false, SDLocalization::text(sample.name), db, parentProject,
            fifth ? task4 : std::nullopt, comment,
            fifth ? std::optional<Marker>(orangeMarker) : std::nullopt,
            fifth ? std::vector<const Tag *> { &attentionTag } : std::vector<const Tag *> {});
        if (!task.ok())
            return task.error();
        if (i == 3)
            task4 = *task;
    }
    return {};
}

Result<Task> SDWizardDataToSave::createTask(bool today, const QString &name, Database &db,
    const std::optional<Project> &project, const std::optional<Task> &parent,
    const std::optional<QString> &comment, const std::optional<Marker> &marker,
    const std::vector<const Tag *> &tags)
{
    // Each task gets a new random uid in upper case without braces; the creator is currentLogin or
    // an empty text.
    Task task(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), name,
        currentLogin.value_or(QString()));
    if (marker)
        task.setMarkerUid(marker->uid());
    // Only tasks created with today get a term, and every call in this file passes false. The
    // begin is the current local time moved by the zone's offset from UTC.
    if (today) {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime begin = now.addSecs(now.offsetFromUtc());
        task.setTerm(begin, std::nullopt, true, false);
    }
    if (!tags.empty()) {
        QStringList uids;
        for (const Tag *tag : tags)
            uids << tag->uid();
        // Tag uids are stored as one text joined by "..", so two tags A and B become "A..B".
        task.setTagUidsStr(uids.join(QStringLiteral("..")));
    }
    task.setCustomerIsCurrentUser(true);
    task.setPerformerEmail(currentLogin);
    task.setProjectUid(project ? std::optional<QString>(project->uid()) : std::nullopt);
    task.setParentUid(parent ? std::optional<QString>(parent->uid()) : std::nullopt);
    const std::optional<QString> parentUid
        = parent ? std::optional<QString>(parent->uid()) : std::nullopt;
    // The order is computed for the same parent the task gets. A failure here returns before
    // anything is written.
    const Result<double> order = Task::calcNextOrderNew(true, parentUid, db);
    if (!order.ok())
        return order.error();
    task.setOrderNew(*order);
    task.setIsReaded(true);
    task.setComment(comment);
    if (Result<void> inserted = task.insert(db); !inserted.ok())
        return inserted.error();
    return task;
}

} // namespace velmora
