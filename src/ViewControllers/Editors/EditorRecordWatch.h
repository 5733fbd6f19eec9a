#pragma once

#include "Core/Database/Row.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace velmora {

class DbQueue;

// Follows the stored row of the record an open editor shows, so the fields the user has not
// touched take a change a sync stores meanwhile (another computer's colour, an admin's new
// members) instead of writing the old value back at OK.
//
// The observation starts on a worker: its first run reads the row there, never on the GUI
// thread, which a sync may keep waiting for the database queue. `onRows` then runs on the GUI
// thread, while `context` lives, with the rows of "select * from <table> where uid = ?": once
// at the start and again whenever a commit changes them (none: the record was deleted).
// Destroying the watch ends it (an observation still being made on the worker is dropped as
// it arrives).
//
// Thread: the GUI thread.
class EditorRecordWatch
{
public:
    EditorRecordWatch(DbQueue &queue, const QString &table, const QString &uid, QObject *context,
        std::function<void(const Rows &rows)> onRows);
    ~EditorRecordWatch();
    EditorRecordWatch(const EditorRecordWatch &) = delete;
    EditorRecordWatch &operator=(const EditorRecordWatch &) = delete;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace velmora
