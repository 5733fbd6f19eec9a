#pragma once

#include <QHash>
#include <QHashSeed>
#include <QString>

namespace velmora {

// A task uid as the task cache's index keys it: the text together with its hash. Qt's hash keeps
// no hashes of its own, so probing it would read the text of every key it passes; with the hash
// at hand it compares numbers and reads a text only on a real match. Loading 100,000 tasks
// probes the index twice per task.
class TaskUidKey
{
public:
    TaskUidKey() = default;
    explicit TaskUidKey(const QString &uid) : m_uid(uid), m_hash(qHash(uid, QHashSeed::globalSeed()))
    {
    }

    const QString &uid() const { return m_uid; }

    friend bool operator==(const TaskUidKey &a, const TaskUidKey &b)
    {
        return a.m_hash == b.m_hash && a.m_uid == b.m_uid;
    }
    // The hash was taken with the process's seed when the key was made.
    friend size_t qHash(const TaskUidKey &key, size_t) { return key.m_hash; }

private:
    QString m_uid;
    size_t m_hash = 0;
};

} // namespace velmora
