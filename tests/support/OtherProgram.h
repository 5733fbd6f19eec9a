#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"

#include <QString>

#include <memory>

namespace velmora::test {

// Another program holding the database file (a shell's "BEGIN EXCLUSIVE" kept open), through a
// connection of its own, from hold() until release() (or destruction): the program's writes meet
// its lock and are refused once their wait for it runs out; reads go on (write-ahead log).
class OtherProgram
{
public:
    explicit OtherProgram(const QString &path)
    {
        auto opened = DbQueue::open(path);
        if (opened.ok())
            m_queue = std::move(opened.value());
    }
    ~OtherProgram()
    {
        if (m_holding)
            static_cast<void>(release());
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    [[nodiscard]] bool hold()
    {
        m_holding = m_queue && m_queue->sync([](Database &db) {
            return db.execute(QStringLiteral("begin exclusive")).ok();
        });
        return m_holding;
    }
    [[nodiscard]] bool release()
    {
        const bool released = m_queue && m_queue->sync([](Database &db) {
            return db.execute(QStringLiteral("commit")).ok();
        });
        m_holding = m_holding && !released;
        return released;
    }

private:
    std::unique_ptr<DbQueue> m_queue;
    bool m_holding = false;
};

} // namespace velmora::test
