#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"

#include <QString>

#include <memory>

namespace velmora::test {

// Another program holds the database (a shell's "BEGIN EXCLUSIVE" kept open) until released.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &path)
    {
        auto opened = DbQueue::open(path);
        if (opened.ok())
            m_queue = std::move(opened.value());
    }
    bool hold()
    {
        return m_queue && m_queue->sync([](Database &db) {
            return db.execute(QStringLiteral("begin exclusive")).ok();
        });
    }
    bool release()
    {
        return m_queue
            && m_queue->sync([](Database &db) { return db.execute(QStringLiteral("commit")).ok(); });
    }

private:
    std::unique_ptr<DbQueue> m_queue;
};

} // namespace velmora::test
