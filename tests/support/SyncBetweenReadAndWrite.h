#pragma once

#include <QJsonObject>
#include <QString>

#include <mutex>
#include <memory>
#include <vector>

namespace velmora {
class ChangeApplyObserver;
class DbQueue;
}

namespace velmora::test {

// Plays "a sync stores a server change to the same record between a screen's read and its
// write", for real: the program's change-document applier applies a server document (as a
// real-time message) at a chosen moment of the database queue, on the thread that enters it.
//
//     SyncBetweenReadAndWrite sync(*queue, cacheObserver.get());
//     sync.arm(1, sync.taskChange(uid, { SyncBetweenReadAndWrite::taskName("from the server") }));
//     ... the screen's edit (its first block reads; the change lands before the next one) ...
//     sync.landIfPending(); // an edit of one block never lets it in between: it lands after
//
// A screen that reads in one block and writes in a later one loses the server's change; one
// that reads and writes in one block keeps both.
class SyncBetweenReadAndWrite
{
public:
    // One field of a task as the server sends it: its key and value, its counter key and the
    // task column of that counter (the document carries the stored counter plus 50).
    struct Field
    {
        QString key;
        QString value;
        QString counterKey;
        QString counterColumn;
    };
    static Field taskName(const QString &name);
    static Field taskComment(const QString &comment);
    static Field taskMarker(const QString &markerUid);
    static Field taskFocus(bool focused);
    static Field taskCheckList(const QString &checkList);

    // `taskCache`: told of the applied document as a sync tells it (may be null).
    explicit SyncBetweenReadAndWrite(DbQueue &queue, ChangeApplyObserver *taskCache = nullptr);
    ~SyncBetweenReadAndWrite();

    // A document that changes these fields of the stored task `uid` (and nothing else).
    QJsonObject taskChange(const QString &uid, const std::vector<Field> &fields) const;
    // The same for a record of another kind: its document list ("tags", "prjs", "boards", ...)
    // and table. The record's usn and each field's counter go 50 above the stored ones.
    QJsonObject recordChange(const QString &list, const QString &table, const QString &uid,
        const std::vector<Field> &fields) const;

    // Which blocks count: those of workers (the screens read and write there; a block the GUI
    // thread still enters is the guard's to report, and a sync never runs there), or any.
    enum class Blocks { OfWorkers, Any };
    // How the document reaches the program: as a real-time message (tasks and what they refer
    // to), or as the reply of a sync run's request (boards and cards come only so).
    enum class Arrives { RealTime, InASyncRun };
    // Applies `document` just before the block `skip` blocks from now (0: the next block).
    void arm(int skip, QJsonObject document, Blocks blocks = Blocks::OfWorkers,
        Arrives arrives = Arrives::RealTime);
    // Applies the armed document now unless it has landed. True when it was applied (now or
    // before).
    bool landIfPending();
    bool landed() const;

private:
    struct State
    {
        std::mutex mutex; // held while the document is applied
        bool landed = false;
        bool ok = false;
        QJsonObject document;
        Arrives arrives = Arrives::RealTime;
    };
    void apply(const std::shared_ptr<State> &state) const;

    DbQueue &m_queue;
    ChangeApplyObserver *m_taskCache;
    std::shared_ptr<State> m_state;
};

} // namespace velmora::test
