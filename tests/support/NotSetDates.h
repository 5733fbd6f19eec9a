#pragma once

// Tasks as servers send them for an account where most tasks have no dates: the server writes
// its "not set" texts for a missing term, perform time or work start, with the field's counter
// as for any other value.

#include <QJsonObject>
#include <QString>

namespace velmora::test {

inline constexpr const char *kNotSetBegin = "01.01.1900 00:00:00";
inline constexpr const char *kNotSetEnd = "01.01.9000 23:59:59";

struct TaskDatesNotSet
{
    bool term = false; // the performer's and the author's terms
    bool performTime = false;
    bool inWorkTime = false; // no work started, so no plan reminder
    bool completeTime = false;
};

inline QJsonObject withDatesNotSet(QJsonObject task, TaskDatesNotSet notSet)
{
    if (notSet.term) {
        task.insert(QStringLiteral("TermBegin"), QLatin1String(kNotSetBegin));
        task.insert(QStringLiteral("TermEnd"), QLatin1String(kNotSetEnd));
        task.insert(QStringLiteral("TermBeginCustomer"), QLatin1String(kNotSetBegin));
        task.insert(QStringLiteral("TermEndCustomer"), QLatin1String(kNotSetEnd));
    }
    if (notSet.performTime)
        task.insert(QStringLiteral("PerformTime"), QLatin1String(kNotSetEnd));
    if (notSet.inWorkTime)
        task.insert(QStringLiteral("InWorkTime"), QLatin1String(kNotSetEnd));
    if (notSet.completeTime)
        task.insert(QStringLiteral("CompleteTime"), QLatin1String(kNotSetEnd));
    return task;
}

// The share a large account shows: four tasks in five without a term, none with a perform time,
// nine in ten never started, the open ones not completed.
inline TaskDatesNotSet typicalDatesNotSet(int n, bool completed)
{
    return { n % 5 != 0, true, n % 10 != 0, !completed };
}

} // namespace velmora::test
