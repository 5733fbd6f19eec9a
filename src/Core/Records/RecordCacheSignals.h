#pragma once

#include <QObject>
#include <QString>

namespace velmora {

// Tells screens that a class-wide record cache (projects, tags, markers: RecordUidCache) took
// a new state, so what they drew from it is drawn again. The caches read on a worker: a screen
// redrawn on the table's commit alone may still have seen the previous state.
//
// Thread: emitted on the GUI thread.
class RecordCacheSignals : public QObject
{
    Q_OBJECT
public:
    static RecordCacheSignals &shared();

Q_SIGNALS:
    // The lower-case table name of the cache that changed.
    void refreshed(const QString &table);

private:
    RecordCacheSignals() = default;
};

} // namespace velmora
