#pragma once

#include "Core/Records/SDRecord.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace velmora {

// The kinds of records a change document carries, each under its entity key ("tasks", "emps",
// …), with the record class whose key map and hooks apply it. The standard set is the 13 kinds of
// batch documents, nine of which real-time documents carry too.
//
// Thread: immutable once built; shared between threads.
class ChangeDocumentEntities
{
public:
    struct Entity
    {
        QString key;
        const SDRecord::Meta *meta = nullptr;
        bool realTime = false; // also applied from real-time documents
        bool photoLists = false; // user photos: only their two uid lists count, no records
        QByteArray keyUtf8; // `key` as the parser meets it
    };

    explicit ChangeDocumentEntities(std::vector<Entity> entities);

    // "tasks", "tags", "markers", "emps", "prjs", "emps_fotos", "task_msgs", "task_files",
    // "files" (batch and real time) and "boards", "cards", "card_msgs", "card_files" (batch only).
    static const ChangeDocumentEntities &standard();

    // The entity under a document key, or null when documents of that kind ignore the key.
    const Entity *find(const char *key, std::size_t length, bool realTimeDocument) const;
    const Entity *find(const QString &key) const;
    const std::vector<Entity> &all() const { return m_entities; }

    // A copy in which `key` is applied by `meta` (a test's own key map, such as one that fails).
    ChangeDocumentEntities with(const QString &key, const SDRecord::Meta &meta) const;

private:
    std::vector<Entity> m_entities;
};

} // namespace velmora
