/*
 * Builds one INSERT over every task column known to the key table and the series keys, then feeds
 * it from a RapidJSON SAX reader. The handler tracks object depth and the last key to find each
 * task object inside tasks.list_add_objects, binds each known string value at its column's
 * position, and steps and resets the statement when the task closes. rawApplyFloorMs prepares a
 * database in a temporary folder, times the parse inside one transaction on its queue, and returns
 * the time only when the parse, every step and the row count all succeed.
 */
#pragma once

// The raw floor of applying a change document of tasks: a RapidJSON SAX parse of the file that
// binds each task's values straight from the parsed bytes to one INSERT prepared once (SQLite's
// C API), in one transaction on a freshly migrated database. What applying the document costs
// at the least; the applier's and the end-to-end sync's benchmarks compare with it.

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/SDRecord.h"
#include "Core/Task/Task.h"

#include "support/NotSetDates.h"
#include "support/ServerRecordSamples.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::bench {

// The task fields both floors bind: server key and column, as the task key map pairs them.
inline const std::pair<const char *, const char *> kFloorKeys[] = { { "UID", "uid" },
    { "usn", "usn" }, { "Name", "name" }, { "usn_name", "nameUsn" },
    { "Order", "orderInt" }, { "usn_order", "orderIntUsn" }, { "UIDParent", "parentUid" },
    { "usn_uid_parent", "parentUidUsn" }, { "Collapsed", "collapsed" },
    { "usn_collapsed", "collapsedUsn" }, { "Comment", "comment" },
    { "usn_comment", "commentUsn" }, { "Status", "status" }, { "usn_status", "statusUsn" },
    { "EmailCustomer", "customerEmail" }, { "EmailPerformer", "performerEmail" },
    { "usn_email_performer", "performerEmailUsn" }, { "Categories", "tagUidsStr" },
    { "usn_categories", "tagUidsStrUsn" }, { "OrderNew", "orderNew" },
    { "usn_order_new", "orderNewUsn" }, { "TermBegin", "termBegin" },
    { "TermEnd", "termEnd" }, { "usn_term", "termUsn" }, { "UidProject", "projectUid" },
    { "usn_uid_project", "projectUidUsn" }, { "UidMarker", "markerUid" },
    { "usn_uid_marker", "markerUidUsn" }, { "Readed", "isReaded" },
    { "usn_readed", "isReadedUsn" }, { "Focus", "isFocused" },
    { "usn_focus", "isFocusedUsn" }, { "PerformerReaded", "isPerformerReaded" },
    { "usn_performerreaded", "isPerformerReadedUsn" }, { "OrderCustomer", "customerOrder" },
    { "usn_customer_order", "customerOrderUsn" },
    { "TermBeginCustomer", "customerTermBegin" }, { "TermEndCustomer", "customerTermEnd" },
    { "usn_customer_term", "customerTermUsn" }, { "Contacts", "contactUids" },
    { "usn_contacts", "contactUidsUsn" }, { "CreateTime", "createTime" },
    { "usn_createtime", "createTimeUsn" }, { "PerformTime", "performTime" },
    { "usn_performtime", "performTimeUsn" }, { "CompleteTime", "completeTime" },
    { "usn_completetime", "completeTimeUsn" }, { "InWorkTime", "inWorkTime" },
    { "usn_inworktime", "inWorkTimeUsn" }, { "Time", "time" }, { "usn_time", "timeUsn" },
    { "Plan", "plan" }, { "usn_plan", "planUsn" }, { "Emails", "sharedAccess" },
    { "usn_list_members", "sharedAccessUsn" }, { "CheckList", "checkList" },
    { "usn_checklist", "checkListUsn" }, { "SeriesEnd", "seriesEnd" },
    { "usn_series", "seriesUsn" } };

// The raw floor: the task's columns, each task's values bound straight from the parsed bytes to one statement prepared once (SQLite's C API): texts as they are, integers
// and numbers parsed from their text, server dates rearranged into the stored UTC text
// ("dd.MM.yyyy HH:mm:ss" to "yyyy-MM-dd HH:mm:ss.000"), the two lower-case copies by byte (the
// document is ASCII).
class RawFloorHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RawFloorHandler>
{
public:
    // Chosen from the column's declared type: INTEGER and BOOLEAN both bind as integers, and a
    // column the meta does not know binds as text.
    enum class Kind { Integer, Real, Date, Text };

    RawFloorHandler(sqlite3 *db, const SDRecord::Meta &meta)
    {
        QStringList columns;
        // Bind positions are 1-based, so the nth column added gets position n and its kind sits at
        // m_kinds[n-1]; "UID", added first, binds at 1.
        auto add = [&](const char *key, const QString &column) {
            m_index.emplace(std::string(key), int(columns.size()) + 1);
            const SDRecord::Column *c = meta.column(column);
            const QString type = c ? c->type : QStringLiteral("TEXT");
            m_kinds.push_back(type == QLatin1String("INTEGER") || type == QLatin1String("BOOLEAN")
                    ? Kind::Integer
                    : type == QLatin1String("DOUBLE") ? Kind::Real
                    : type == QLatin1String("DATE")   ? Kind::Date
                                                      : Kind::Text);
            columns << quoteIdentifier(column);
        };
        for (const auto &[key, column] : kFloorKeys)
            add(key, QLatin1String(column));
        // The series keys end at a null pointer, and the column list is read at the same index, so
        // both lists must keep the same order and length.
        for (int i = 0; test::taskSeriesKeys()[i]; ++i)
            add(test::taskSeriesKeys()[i], QLatin1String(test::taskSeriesColumns()[i]));
        m_name = m_index.at("Name");
        m_comment = m_index.at("Comment");
        // The two lower-case columns take the last two positions: with N keyed columns, name_lc
        // binds at N+1 and comment_lc at N+2.
        m_nameLc = int(columns.size()) + 1;
        columns << QStringLiteral("name_lc") << QStringLiteral("comment_lc");
        const QByteArray sql
            = QStringLiteral("INSERT INTO Tasks (%1) VALUES (%2)")
                  .arg(columns.join(QStringLiteral(", ")),
                      QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")))
                  .toUtf8();
        // A failed prepare only sets the flag, which failed() reports after the parse.
        if (sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                &m_stmt, nullptr)
            != SQLITE_OK)
            m_failed = true;
    }
    // sqlite3_finalize does nothing when given a null statement.
    ~RawFloorHandler() { sqlite3_finalize(m_stmt); }

    bool failed() const { return m_failed; }
    qint64 rows() const { return m_rows; }

    bool StartObject()
    {
        // Depth 1 is the document, 2 an entity such as "tasks", 3 each element of its list.
        ++m_depth;
        m_inTask = m_inTaskList && m_depth == 3;
        if (m_inTask)
            sqlite3_clear_bindings(m_stmt);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        if (m_inTask && m_depth == 3) {
            m_inTask = false;
            // Bound only at the task's end because keys arrive in any order; an empty comment
            // gives a NULL comment_lc, while an empty name binds an empty text.
            bindLower(m_nameLc, m_nameText);
            bindLower(m_nameLc + 1, m_commentText);
            if (m_commentText.empty())
                sqlite3_bind_null(m_stmt, m_nameLc + 1);
            const int rc = sqlite3_step(m_stmt);
            // Reset before the check so the statement can run again; returning false stops the
            // reader with a parse error.
            sqlite3_reset(m_stmt);
            if (rc != SQLITE_DONE) {
                m_failed = true;
                return false;
            }
            // Cleared only after a written row, so a task without Name or Comment lower-cases an
            // empty text.
            m_nameText.clear();
            m_commentText.clear();
            ++m_rows;
        }
        --m_depth;
        return true;
    }
    bool StartArray()
    {
        // Only the array under "list_add_objects" inside the "tasks" entity opens task mode, so
        // the lists of cards and other entities bind nothing.
        m_inTaskList = m_depth == 2 && m_lastTopKey == "tasks" && m_lastKey == "list_add_objects";
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        if (m_depth == 2)
            m_inTaskList = false;
        return true;
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        m_lastKey.assign(text, length);
        // Keys at depth 1 name entities; StartArray checks it to tell the task list from others.
        if (m_depth == 1)
            m_lastTopKey = m_lastKey;
        return true;
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        // Only strings bind; a number, boolean or null value reaches BaseReaderHandler's defaults
        // and its column stays NULL.
        if (!m_inTask || m_depth != 3)
            return true;
        const auto it = m_index.find(m_lastKey);
        if (it == m_index.end())
            return true;
        const int at = it->second;
        if (at == m_name)
            m_nameText.assign(text, length);
        else if (at == m_comment)
            m_commentText.assign(text, length);
        switch (m_kinds[size_t(at - 1)]) {
        case Kind::Integer:
            // strtoll stops at the first non-digit, so "12abc" binds 12 and an empty text binds 0.
            sqlite3_bind_int64(m_stmt, at, std::strtoll(text, nullptr, 10));
            break;
        case Kind::Real:
            sqlite3_bind_double(m_stmt, at, std::strtod(text, nullptr));
            break;
        case Kind::Date: {
            // The server's "not set" texts stay NULL, as the key map stores them.
            if (length != 19 || std::memcmp(text, test::kNotSetBegin, 19) == 0
                || std::memcmp(text, test::kNotSetEnd, 19) == 0)
                break;
            // Rearranges "dd.MM.yyyy HH:mm:ss": the year from offset 6, the month from 3, the day
            // from 0, then the nine bytes from 10 (the space and the time), then ".000": 23 bytes
            // with no terminator, their length passed to the bind.
            char d[23];
            std::memcpy(d, text + 6, 4);
            d[4] = '-';
            std::memcpy(d + 5, text + 3, 2);
            d[7] = '-';
            std::memcpy(d + 8, text, 2);
            std::memcpy(d + 10, text + 10, 9);
            std::memcpy(d + 19, ".000", 4);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because d lives on the stack
            // and text in the reader's buffer.
            sqlite3_bind_text(m_stmt, at, d, 23, SQLITE_TRANSIENT);
            break;
        }
        case Kind::Text:
            // An empty text keeps the cleared NULL rather than binding an empty string.
            if (length)
                sqlite3_bind_text(m_stmt, at, text, int(length), SQLITE_TRANSIENT);
            break;
        }
        return true;
    }

private:
    // Lower-cases in place, changing only bytes A to Z.
    void bindLower(int at, std::string &text)
    {
        for (char &c : text)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        sqlite3_bind_text(m_stmt, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }

    sqlite3_stmt *m_stmt = nullptr;
    std::unordered_map<std::string, int> m_index; // server key -> bind position
    std::vector<Kind> m_kinds;
    int m_name = 0;
    int m_comment = 0;
    // comment_lc binds at this position plus one.
    int m_nameLc = 0;
    std::string m_nameText;
    std::string m_commentText;
    int m_depth = 0;
    bool m_inTaskList = false;
    bool m_inTask = false;
    std::string m_lastKey;
    std::string m_lastTopKey;
    bool m_failed = false;
    qint64 m_rows = 0;
};



// Wall milliseconds of the raw floor over the document at `path`; none unless it inserted
// `expectedTasks` tasks.
inline std::optional<double> rawApplyFloorMs(const QString &path, qint64 expectedTasks)
{
    // A fresh database on each call, so the inserts never meet rows already stored.
    test::TempDir dir;
    auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
        return std::nullopt;
    std::unique_ptr<DbQueue> queue = std::move(opened.value());
    QElapsedTimer timer;
    timer.start();
    qint64 rows = 0;
    const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
        std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!file)
            return Error::file(QStringLiteral("cannot open the document"));
        // Static, so each call reuses the same 64 KiB read buffer.
        static char buffer[1 << 16];
        rapidjson::FileReadStream stream(file, buffer, sizeof buffer);
        // Built inside the transaction on its connection, so the statement is finalized as the
        // lambda returns, before the transaction ends.
        RawFloorHandler handler(db.handle(), Task::meta());
        rapidjson::Reader reader;
        const bool parsed = !reader.Parse(stream, handler).IsError();
        std::fclose(file);
        rows = handler.rows();
        if (!parsed || handler.failed())
            return Error::parse(QStringLiteral("raw floor failed"));
        return {};
    });
    // Read after inTransaction returns, so the time covers the file's opening, the parse and the
    // end of the transaction, not the database's setup.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // With expectedTasks 100,000, a parse that wrote 99,999 rows gives no figure.
    if (!done.ok() || rows != expectedTasks)
        return std::nullopt;
    return ms;
}

} // namespace velmora::bench
