/*
 * Shared base for reminder tests: it opens a database file in a fresh temporary folder through
 * DbQueue, prepares its schema with DatabaseSetup, and offers helpers that run SQL synchronously
 * on the queue. SetUp has to run before exec, value or addTask, since queue stays null until it
 * succeeds. The fake clock starts at noon UTC in the UTC zone, and the settings store is built
 * with the same clock, so a test that moves the clock affects both. TaskRow's defaults describe an
 * open task that the current user both created and performs, with no terms.
 */
#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Settings/SDUserDefaults.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::test {

// A wall-clock reading as stored in date columns ("2024-03-05 14:30:00.000").
inline QString stored(const QDate &date, const QTime &time)
{
    // Formats with Qt::UTC, so the text holds exactly the given wall-clock fields with no zone
    // shift: 14:30 becomes "… 14:30:00.000".
    return QDateTime(date, time, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

inline QVariant orNull(const std::optional<QString> &text)
{
    // An empty optional becomes an invalid QVariant, the value these helpers bind for a NULL
    // column.
    return text ? QVariant(*text) : QVariant();
}

// A freshly migrated database in its own folder, a clock and a memory-only settings store.
class ReminderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        // Ends SetUp with the error detail when the file cannot be opened; queue then stays null.
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        queue = std::move(opened.value());
        // The schema is prepared on the queue before any test inserts rows.
        const Result<void> prepared = DatabaseSetup::prepare(*queue);
        ASSERT_TRUE(prepared.ok()) << prepared.error().detail.toStdString();
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        // sync runs the statement on the queue and returns its result; the failing SQL is printed
        // with the error. Being inside a void helper, a failed ASSERT returns only from exec, not
        // from the test.
        const Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // A failed fetch yields an invalid QVariant instead of failing the test.
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }

    // Columns of one Tasks row; each unset optional is inserted as NULL.
    struct TaskRow
    {
        QString uid;
        QString name = QStringLiteral("Task");
        int status = 0;
        bool customerIsCurrentUser = true;
        bool performerIsCurrentUser = true;
        bool existPerformer = false;
        std::optional<QString> termBegin;
        std::optional<QString> termEnd;
        std::optional<QString> customerTermBegin;
        std::optional<QString> customerTermEnd;
        bool isReaded = false;
        QString customerEmail = QStringLiteral("me@x");
        std::optional<QString> performerEmail;
    };

    void addTask(const TaskRow &t)
    {
        // name_lc is filled by lowercasing name, and createTime is a fixed literal, so callers set
        // neither.
        exec(
            QStringLiteral(
                "INSERT INTO Tasks (uid, name, name_lc, customerEmail, performerEmail, createTime, "
                "status, customerIsCurrentUser, performerIsCurrentUser, existPerformer, termBegin, "
                "termEnd, customerTermBegin, customerTermEnd, isReaded) "
                "VALUES (?, ?, ?, ?, ?, '2024-01-01 00:00:00.000', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { t.uid, t.name, t.name.toLower(), t.customerEmail, orNull(t.performerEmail), t.status,
                t.customerIsCurrentUser, t.performerIsCurrentUser, t.existPerformer,
                orNull(t.termBegin), orNull(t.termEnd), orNull(t.customerTermBegin),
                orNull(t.customerTermEnd), t.isReaded });
    }

    TempDir dir;
    std::unique_ptr<DbQueue> queue;
    // Noon UTC in the UTC zone, so stored wall-clock readings and instants coincide until a test
    // changes the zone.
    FakeClock clock { QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC), QTimeZone::utc() };
    SDUserDefaults settings { QString(), nullptr, clock };
};

} // namespace velmora::test
