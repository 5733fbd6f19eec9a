#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// The tasks of one marker. Member: the node's marker uid equals the key. A task created here
// gets the marker.
class SDDataSourceFromMarker : public SDTaskListDataSource
{
public:
    SDDataSourceFromMarker(const QString &markerUID, const QString &markerName,
        DataSourceContext context = DataSourceContext());

    const QString &markerUID() const { return m_key; }
    const QString &markerName() const { return m_name; }

    QString title() const override;
    std::optional<TaskListSql> storedTitleSql() const override;
    QString className() const override;
    // The class name, "_" and the marker uid.
    QString itentity() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return true; }
    bool canAddTasksChildren() const override { return false; }
    void setDefaultValues(Task &task) const override;
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;

private:
    const QString m_key;
    const QString m_name;
};

} // namespace velmora
