/*
 * Checks that binding values into a statement keeps each one intact, using a DbQueue opened on a
 * file in a temporary directory. The table gets one column per case, named c0, c1 and so on. A
 * single row holding every value is inserted twice through the same statement text. Each column is
 * then read back with SQLite's typeof() and its value. The table records the conversions the
 * binding applies: null and empty strings and invalid dates come back as empty text, and dates are
 * stored as UTC text with milliseconds and years padded to at least four digits.
 */
#include "Core/Database/DbQueue.h"

#include "support/TempDir.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// Every kind of value bound into one statement, with texts and dates sharing one block of
// memory: each must arrive as it did when every value was copied on its own.
TEST(DatabaseBinding, EveryValueOfAStatementArrivesWhole)
{
    test::TempDir dir;
    auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(opened.ok());
    // open returns a Result, and the queue is moved out only after ok() has passed.
    std::unique_ptr<DbQueue> queue = std::move(opened.value());

    // Each case gives a name for the trace, the bound value, the expected storage class and the
    // expected read-back value. For example, 09:30 at UTC+3 is stored as "2024-03-05
    // 06:30:00.000".
    const struct
    {
        const char *name;
        QVariant value;
        const char *type; // typeof() of the stored value
        QVariant stored; // as read back
    } cases[] = {
        { "empty text", QString(QLatin1String("")), "text", QString(QLatin1String("")) },
        { "null text", QString(), "text", QString(QLatin1String("")) },
        { "ascii", QStringLiteral("Order the parts"), "text", QStringLiteral("Order the parts") },
        { "non-ascii", QStringLiteral("Заказ é 😀"), "text", QStringLiteral("Заказ é 😀") },
        { "embedded nul", QString(QLatin1String("a\0b", 3)), "text",
            QString(QLatin1String("a\0b", 3)) },
        { "date", QDateTime(QDate(2024, 3, 5), QTime(9, 30, 1, 7), QTimeZone::utc()), "text",
            QStringLiteral("2024-03-05 09:30:01.007") },
        { "date of a three-digit year", QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()),
            "text", QStringLiteral("0999-12-31 23:59:59.999") },
        { "date at the end of the server's range", QDateTime(QDate(9000, 1, 1), QTime(0, 0), QTimeZone::utc()),
            "text", QStringLiteral("9000-01-01 00:00:00.000") },
        { "date of a five-digit year", QDateTime(QDate(10000, 1, 2), QTime(3, 4, 5, 60), QTimeZone::utc()),
            "text", QStringLiteral("10000-01-02 03:04:05.060") },
        { "date in another zone", QDateTime(QDate(2024, 3, 5), QTime(9, 30), QTimeZone(3 * 3600)), "text",
            QStringLiteral("2024-03-05 06:30:00.000") },
        { "invalid date", QDateTime(), "text", QString(QLatin1String("")) },
        { "integer", qlonglong(1042), "integer", qlonglong(1042) },
        { "real", 2.5, "real", 2.5 },
        { "bytes", QByteArray("\x00\x01\xff", 3), "blob", QByteArray("\x00\x01\xff", 3) },
        { "null", QVariant(), "null", QVariant() },
        { "text after all", QStringLiteral("last"), "text", QStringLiteral("last") },
    };
    QStringList columns;
    QVariantList values;
    // Column names come from the index, so cases[i] always lands in c<i>.
    for (size_t i = 0; i < std::size(cases); ++i) {
        columns << QStringLiteral("c%1").arg(i);
        values << cases[i].value;
    }
    // Table creation and both inserts run inside one sync call, and the first failed Result is
    // returned as it is, so the assertion below can print its detail.
    const Result<void> r = queue->sync([&](Database &db) -> Result<void> {
        if (Result<void> made = db.execute(
                QStringLiteral("create table t (%1)").arg(columns.join(QStringLiteral(", "))));
            !made.ok())
            return made;
        // Twice through the same prepared statement: the second run binds anew.
        for (int run = 0; run < 2; ++run)
            if (Result<void> put = db.execute(QStringLiteral("insert into t values (%1)")
                                                  .arg(QStringList(columns.size(), QStringLiteral("?"))
                                                           .join(QStringLiteral(", "))),
                    values);
                !put.ok())
                return put;
        return {};
    });
    ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString column = columns[qsizetype(i)];
        queue->sync([&](Database &db) {
            const Result<Rows> rows = db.fetchAll(
                QStringLiteral("select typeof(%1) as type, %1 as value from t").arg(column));
            ASSERT_TRUE(rows.ok());
            // There are two rows because the insert ran twice; both must hold the case's value,
            // which checks the second binding as well as the first.
            ASSERT_EQ(rows->size(), 2u);
            for (const Row &row : *rows) {
                EXPECT_EQ(row.text(QStringLiteral("type")), QLatin1String(cases[i].type));
                EXPECT_EQ(row.value(QStringLiteral("value")), cases[i].stored);
            }
        });
    }
}

} // namespace
