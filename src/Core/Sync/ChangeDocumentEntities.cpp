/*
 * Keeps the table that maps a change document's entity keys to the record meta that applies each
 * kind, with one shared standard set of thirteen kinds. The constructor derives each entry's UTF-8
 * key, so the byte lookup used while scanning compares raw key bytes. That lookup also treats
 * batch-only kinds as absent from real-time documents. The QString lookup and with() match on the
 * QString key, and with() builds a changed copy, leaving the shared standard table as it was.
 */
#include "Core/Sync/ChangeDocumentEntities.h"

#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/File.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Records/User.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Task/Task.h"

#include <cstring>

namespace velmora {

// Every entry's keyUtf8 is set here, so callers need only give key, meta and flags.
ChangeDocumentEntities::ChangeDocumentEntities(std::vector<Entity> entities)
    : m_entities(std::move(entities))
{
    for (Entity &e : m_entities)
        e.keyUtf8 = e.key.toUtf8();
}

const ChangeDocumentEntities &ChangeDocumentEntities::standard()
{
    // Built once, on the first call, from the vector the lambda returns, then handed out by
    // reference.
    static const ChangeDocumentEntities entities([] {
        auto entity = [](const char *key, const SDRecord::Meta &meta, bool realTime) {
            Entity e;
            e.key = QString::fromLatin1(key);
            e.meta = &meta;
            e.realTime = realTime;
            // Only "emps_fotos" gets photoLists, so the scanner never treats that kind's list as a
            // record list.
            e.photoLists = e.key == QLatin1String("emps_fotos");
            return e;
        };
        return std::vector<Entity> {
            entity("tasks", Task::meta(), true),
            entity("tags", Tag::meta(), true),
            entity("markers", Marker::meta(), true),
            entity("emps", User::meta(), true),
            entity("prjs", Project::meta(), true),
            entity("emps_fotos", UserPhoto::meta(), true),
            entity("task_msgs", TaskMessage::meta(), true),
            entity("task_files", TaskFile::meta(), true),
            entity("files", File::meta(), true),
            entity("boards", Board::meta(), false),
            entity("cards", Card::meta(), false),
            entity("card_msgs", CardMessage::meta(), false),
            entity("card_files", CardFile::meta(), false),
        };
    }());
    return entities;
}

const ChangeDocumentEntities::Entity *ChangeDocumentEntities::find(
    const char *key, std::size_t length, bool realTimeDocument) const
{
    for (const Entity &e : m_entities) {
        // The key need not end in a NUL, so lengths are compared first: "tasks" with length 5
        // matches, "tasks2" with length 6 does not. A batch-only kind such as "cards" found in a
        // real-time document yields null, just like an unknown key.
        if (std::size_t(e.keyUtf8.size()) == length
            && std::memcmp(e.keyUtf8.constData(), key, length) == 0)
            return realTimeDocument && !e.realTime ? nullptr : &e;
    }
    return nullptr;
}

const ChangeDocumentEntities::Entity *ChangeDocumentEntities::find(const QString &key) const
{
    for (const Entity &e : m_entities)
        if (e.key == key)
            return &e;
    return nullptr;
}

ChangeDocumentEntities ChangeDocumentEntities::with(
    const QString &key, const SDRecord::Meta &meta) const
{
    // Only the meta pointers change. A key missing from the table leaves the copy identical to
    // this one.
    std::vector<Entity> copy = m_entities;
    for (Entity &e : copy)
        if (e.key == key)
            e.meta = &meta;
    return ChangeDocumentEntities(std::move(copy));
}

} // namespace velmora
