#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class SDTaskListCellData;
class TasksCache;

// The row values of one task node as they were at one moment: task rows, list membership tests,
// the day planner and drops read this copy on any thread without going back to the node.
//
// A plain value: copying copies every field. `children` shares the node's live child nodes,
// which are read through their own locked accessors. Writing a field changes only the copy.
struct SDTaskListCellDataItem
{
    std::optional<qint64> id;
    QString uid;
    QString name;
    qint32 status = 0;
    std::optional<QString> tagUidsStr;
    std::optional<QString> markerUid;
    std::optional<QString> projectUid;
    std::optional<QDateTime> termBegin;
    std::optional<QDateTime> termEnd;
    std::optional<QDateTime> customerTermBegin;
    std::optional<QDateTime> customerTermEnd;
    std::optional<QString> customerImageFile;
    std::optional<QString> customerName;
    std::optional<QString> customerLogin;
    std::optional<QString> performerImageFile;
    std::optional<QString> performerName;
    std::optional<QString> performerLogin;
    bool existComment = false;
    std::optional<bool> existMessages;
    std::optional<bool> existAttachments;
    bool customerIsCurrentUser = false;
    bool performerIsCurrentUser = false;
    bool existPerformer = false;
    bool isOverdue = false;
    bool isRepeatTask = false;
    bool isReaded = false;
    bool isFocused = false;
    bool isPerformerReaded = true;
    std::optional<QDateTime> inWorkTime;
    std::optional<qint32> time;
    std::optional<qint32> plan;
    std::optional<QString> parentUid;
    bool collapsed = true;
    std::vector<std::shared_ptr<SDTaskListCellData>> children;
    int level = 0;
    double orderNew = 0;
    std::optional<QString> checkList;
    std::optional<QString> sharedAccess;

    // A known value wins; otherwise the cache's set of tasks with chat messages (or with files)
    // answers. The forms without a cache ask the shared one.
    bool existMessage(const TasksCache &cache) const;
    bool existMessage() const;
    bool existAttachment(const TasksCache &cache) const;
    bool existAttachment() const;
    // The new-task row: no row id.
    bool isInlineTask() const { return !id.has_value(); }
};

} // namespace velmora
