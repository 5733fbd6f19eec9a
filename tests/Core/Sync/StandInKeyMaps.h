/*
 * Builds key maps and server-shaped records for the sync tests. StandInMeta wraps a record class's
 * Meta: its updateDic runs the base map first, then merges each listed field through SDRecord's
 * updateField, updateDateField or updateTermField by kind, and can add lower-cased copies of name
 * and comment. standInTaskMeta and standInCardMeta each build one static instance from a field
 * table. serverTask and serverCard build matching JSON objects for those maps to consume. The
 * series key and column arrays are parallel and end in nullptr; the task map and serverTask both
 * walk them.
 */
#pragma once

// Stand-in server key maps for the applier's tests and benchmark, while the record classes'
// own maps are written elsewhere. Each stand-in runs its record class's map first and then maps
// the class's own server keys with the record base's merge family, the way the record's key map
// table gives them. Running a key again is harmless (the merges are idempotent), so the stand-ins
// stay correct once the real maps arrive.

#include "Core/Records/Card.h"
#include "Core/Records/SDRecord.h"
#include "Core/Task/Task.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace velmora::test {

// One server key and the column it lands in, as plain Latin-1 names. The kind picks the merge, and
// a nullptr name becomes a null QString in the constructor.
struct StandInField
{
    // Counter and Date pair a value with a counter key. Plain and PlainDate have no counter. Term
    // merges a begin and an end value under one counter.
    enum class Kind { Counter, Plain, Date, PlainDate, Term };
    Kind kind;
    const char *serverUsn; // counter key (Counter, Date, Term)
    const char *server;
    // The column that stores the counter; nullptr for Plain and PlainDate.
    const char *columnUsn;
    const char *column;
    bool ends; // an error ends the mapping (else the field is dropped)
    const char *serverEnd = nullptr; // Term: the end's server key
    const char *columnEnd = nullptr; // Term: the end's column
};

// The map for a record class, either Task::Meta or Card::Meta: the base class's updateDic keeps
// its own keys, and this override adds the listed fields on top.
template <typename BaseMeta> class StandInMeta : public BaseMeta
{
public:
    // Keeps the fields in the order given, and updateDic runs them in that order. A field that
    // ends the mapping therefore stops every field listed after it. lowerCaseCopies is true for
    // the task map and false for the card map.
    StandInMeta(const std::vector<StandInField> &fields, bool lowerCaseCopies)
        : m_lowerCaseCopies(lowerCaseCopies)
    {
        // The names as QStrings once: a key map runs for every record of a document.
        auto text = [](const char *s) { return s ? QString::fromLatin1(s) : QString(); };
        for (const StandInField &f : fields)
            m_fields.push_back({ f.kind, text(f.serverUsn), text(f.server), text(f.columnUsn),
                text(f.column), f.ends, text(f.serverEnd), text(f.columnEnd) });
    }

    // The base map's error comes back unchanged, and no listed field runs after it. A listed field
    // whose merge fails returns its error only when its `ends` flag is set; otherwise the loop
    // moves on to the next field. On success the method returns an empty Result.
    Result<void> updateDic(Database *db, const QJsonObject *inDic, const Row *inRow,
        QVariantMap &resDic, RESULT_TYPE resType) const override
    {
        if (Result<void> r = BaseMeta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
            return r;
        for (const Field &f : m_fields) {
            Result<void> r;
            switch (f.kind) {
            case StandInField::Kind::Counter:
                r = SDRecord::updateField(
                    inDic, inRow, resDic, resType, f.serverUsn, f.server, f.columnUsn, f.column);
                break;
            case StandInField::Kind::Plain:
                r = SDRecord::updateField(inDic, inRow, resDic, resType, f.server, f.column);
                break;
            case StandInField::Kind::Date:
                r = SDRecord::updateDateField(
                    inDic, inRow, resDic, resType, f.serverUsn, f.server, f.columnUsn, f.column);
                break;
            case StandInField::Kind::PlainDate:
                r = SDRecord::updateDateField(inDic, inRow, resDic, resType, f.server, f.column);
                break;
            case StandInField::Kind::Term:
                r = SDRecord::updateTermField(inDic, inRow, resDic, resType, f.serverUsn, f.server,
                    f.serverEnd, f.columnUsn, f.column, f.columnEnd);
                break;
            }
            // Example: a failed Status merge (ends true) returns at once, while a failed
            // EmailPerformer merge (ends false) is passed over and the next field runs.
            if (!r.ok() && f.ends)
                return r;
        }
        // Copies are made for every result type except UPLOAD. They come only from values the maps
        // above already put into resDic.
        if (m_lowerCaseCopies && resType != RESULT_TYPE::UPLOAD) {
            // Pairs of source column and copy column, built once for all calls.
            static const QString columns[][2]
                = { { QStringLiteral("name"), QStringLiteral("name_lc") },
                      { QStringLiteral("comment"), QStringLiteral("comment_lc") } };
            for (const auto &[column, copy] : columns) {
                // A source column the maps did not write is skipped, so a copy never appears
                // without its source.
                const auto it = resDic.constFind(column);
                if (it == resDic.constEnd())
                    continue;
                // A string source is lower-cased, e.g. "Task Number 3" gives "task number 3". A
                // null marker gives a null copy, and a source of any other type writes no copy at
                // all.
                if (it->typeId() == QMetaType::QString)
                    resDic.insert(copy, it->toString().toLower());
                else if (SDRecord::isNullValue(*it))
                    resDic.insert(copy, SDRecord::nullValue());
            }
        }
        return {};
    }

private:
    // Mirrors StandInField member for member and in the same order, because the constructor fills
    // it with a positional brace list. Reordering either struct would silently pair the wrong
    // names.
    struct Field
    {
        StandInField::Kind kind;
        QString serverUsn, server, columnUsn, column;
        bool ends;
        QString serverEnd, columnEnd;
    };
    std::vector<Field> m_fields;
    // Set from the constructor; turns the name and comment copies in updateDic on or off.
    bool m_lowerCaseCopies;
};

// Twenty-one series keys ending in nullptr. Index i pairs with taskSeriesColumns()[i], and loops
// stop on this array's terminator. The two arrays must therefore keep the same length and order.
inline const char *const *taskSeriesKeys()
{
    static const char *const keys[]
        = { "SeriesType", "SeriesAfterType", "SeriesAfterCount", "SeriesWeekCount", "SeriesWeekMon",
              "SeriesWeekTue", "SeriesWeekWed", "SeriesWeekThu", "SeriesWeekFri", "SeriesWeekSat",
              "SeriesWeekSun", "SeriesMonthType", "SeriesMonthCount", "SeriesMonthDay",
              "SeriesMonthWeekType", "SeriesMonthDayOfWeek", "SeriesYearType", "SeriesYearMonth",
              "SeriesYearMonthDay", "SeriesYearWeekType", "SeriesYearDayOfWeek", nullptr };
    return keys;
}

// The columns for taskSeriesKeys, in the same order; e.g. index 0 maps SeriesType to seriesType.
inline const char *const *taskSeriesColumns()
{
    static const char *const columns[]
        = { "seriesType", "seriesAfterType", "seriesAfterCount", "seriesWeekCount", "seriesWeekMon",
              "seriesWeekTue", "seriesWeekWed", "seriesWeekThu", "seriesWeekFri", "seriesWeekSat",
              "seriesWeekSun", "seriesMonthType", "seriesMonthCount", "seriesMonthDay",
              "seriesMonthWeekType", "seriesMonthDayOfWeek", "seriesYearType", "seriesYearMonth",
              "seriesYearMonthDay", "seriesYearWeekType", "seriesYearDayOfWeek", nullptr };
    return columns;
}

// The task's own keys (rows 1 to 23 of its key map).
inline const StandInMeta<Task::Meta> &standInTaskMeta()
{
    // A function-local static built once by an immediately invoked lambda. Every caller shares
    // this one map, and C++ runs its initialisation only once even with concurrent callers.
    static const StandInMeta<Task::Meta> meta = [] {
        using K = StandInField::Kind;
        // Rows run in this order. A Counter row reads as counter key, value key, counter column,
        // value column, ends. For example, Status is counted by usn_status into statusUsn and
        // stored in status, and a failure there ends the mapping.
        std::vector<StandInField> f {
            { K::Counter, "usn_status", "Status", "statusUsn", "status", true },
            { K::Plain, nullptr, "EmailCustomer", nullptr, "customerEmail", true },
            { K::Counter, "usn_email_performer", "EmailPerformer", "performerEmailUsn",
                "performerEmail", false },
            { K::Counter, "usn_categories", "Categories", "tagUidsStrUsn", "tagUidsStr", false },
            { K::Counter, "usn_order_new", "OrderNew", "orderNewUsn", "orderNew", true },
            { K::Term, "usn_term", "TermBegin", "termUsn", "termBegin", false, "TermEnd",
                "termEnd" },
            { K::Counter, "usn_uid_project", "UidProject", "projectUidUsn", "projectUid", false },
            { K::Counter, "usn_uid_marker", "UidMarker", "markerUidUsn", "markerUid", true },
            { K::Counter, "usn_readed", "Readed", "isReadedUsn", "isReaded", true },
            { K::Counter, "usn_focus", "Focus", "isFocusedUsn", "isFocused", true },
            { K::Counter, "usn_performerreaded", "PerformerReaded", "isPerformerReadedUsn",
                "isPerformerReaded", true },
            { K::Counter, "usn_customer_order", "OrderCustomer", "customerOrderUsn",
                "customerOrder", true },
            { K::Term, "usn_customer_term", "TermBeginCustomer", "customerTermUsn",
                "customerTermBegin", false, "TermEndCustomer", "customerTermEnd" },
            { K::Counter, "usn_contacts", "Contacts", "contactUidsUsn", "contactUids", false },
            { K::Date, "usn_createtime", "CreateTime", "createTimeUsn", "createTime", false },
            { K::Date, "usn_performtime", "PerformTime", "performTimeUsn", "performTime", false },
            { K::Date, "usn_completetime", "CompleteTime", "completeTimeUsn", "completeTime",
                false },
            { K::Date, "usn_inworktime", "InWorkTime", "inWorkTimeUsn", "inWorkTime", false },
            { K::Counter, "usn_time", "Time", "timeUsn", "time", false },
            { K::Counter, "usn_plan", "Plan", "planUsn", "plan", false },
            { K::Counter, "usn_list_members", "Emails", "sharedAccessUsn", "sharedAccess", false },
            { K::Counter, "usn_checklist", "CheckList", "checkListUsn", "checkList", false },
        };
        // Each series key gets a Counter row that shares the one usn_series counter and the
        // seriesUsn column, and any failure among them ends the mapping. For i = 0, SeriesType
        // goes to seriesType.
        for (int i = 0; taskSeriesKeys()[i]; ++i)
            f.push_back({ K::Counter, "usn_series", taskSeriesKeys()[i], "seriesUsn",
                taskSeriesColumns()[i], true });
        // SeriesEnd is a date under the same series counter, but its failure is passed over.
        f.push_back({ K::Date, "usn_series", "SeriesEnd", "seriesUsn", "seriesEnd", false });
        // Tasks get the lower-cased name and comment copies.
        return StandInMeta<Task::Meta>(f, true);
    }();
    return meta;
}

// The card's own keys.
inline const StandInMeta<Card::Meta> &standInCardMeta()
{
    // Every card field ends the mapping on error. DateCreate has no counter. The card's OrderNew
    // is counted by usn_order, not by usn_order_new as in the task map. No lower-case copies are
    // made.
    static const StandInMeta<Card::Meta> meta = [] {
        using K = StandInField::Kind;
        return StandInMeta<Card::Meta>(
            {
                { K::Counter, "usn_name", "Name", "nameUsn", "name", true },
                { K::PlainDate, nullptr, "DateCreate", nullptr, "createDate", true },
                { K::Counter, "usn_comment", "Comment", "commentUsn", "comment", true },
                { K::Counter, "usn_board", "Board", "boardUsn", "board", true },
                { K::Counter, "usn_stage", "Stage", "stageUsn", "stage", true },
                { K::Counter, "usn_order", "OrderNew", "orderNewUsn", "orderNew", true },
            },
            false);
    }();
    return meta;
}

// One task as the server sends it, with every key of the task's wire format. `n` varies the
// values; the counters are 1 unless the caller overrides them. Every date is a real one: a date
// the server sends as its "not set" marker is stored without its counter on insert, so the
// record's next echo would write it once more.
inline QJsonObject serverTask(const QString &uid, int n, const QString &usn)
{
    // Values alternate with n. Status is "0" for odd n and "1" for even n. EmailPerformer is empty
    // when n is a multiple of 4 (n = 4 gives "", n = 5 gives an address). OrderNew is
    // QString::number(n * 1.5), so n = 2 gives "3" and n = 3 gives "4.5".
    QJsonObject d {
        { "UID", uid },
        { "usn", usn },
        { "Name", QStringLiteral("Task number %1 with a name long enough to be typical").arg(n) },
        { "usn_name", "1" },
        { "Order", QString::number(n) },
        { "usn_order", "1" },
        { "UIDParent", "" },
        { "usn_uid_parent", "1" },
        { "Collapsed", "1" },
        { "usn_collapsed", "1" },
        { "Comment",
            QStringLiteral(
                "A comment of task %1, as people write them: a line or two of text about "
                "what is to be done, by whom and until when.")
                .arg(n) },
        { "usn_comment", "1" },
        { "Status", n % 2 ? "0" : "1" },
        { "usn_status", "1" },
        { "EmailCustomer", "author@example.com" },
        { "EmailPerformer", n % 4 ? "performer@example.com" : "" },
        { "usn_email_performer", "1" },
        { "Categories",
            "5F8B2C1A-0000-4000-8000-000000000001..5F8B2C1A-0000-4000-8000-000000000002" },
        { "usn_categories", "1" },
        { "OrderNew", QString::number(n * 1.5) },
        { "usn_order_new", "1" },
        { "TermBegin", "05.03.2024 09:00:00" },
        { "TermEnd", "05.03.2024 10:30:00" },
        { "usn_term", "1" },
        { "UidProject", "7A3C9E10-0000-4000-8000-000000000001" },
        { "usn_uid_project", "1" },
        { "UidMarker", "default" },
        { "usn_uid_marker", "1" },
        { "Readed", "1" },
        { "usn_readed", "1" },
        { "Focus", "0" },
        { "usn_focus", "1" },
        { "PerformerReaded", "0" },
        { "usn_performerreaded", "1" },
        { "OrderCustomer", "1" },
        { "usn_customer_order", "1" },
        { "TermBeginCustomer", "04.03.2024 09:00:00" },
        { "TermEndCustomer", "08.03.2024 18:00:00" },
        { "usn_customer_term", "1" },
        { "Contacts", "colleague.one@example.com..colleague.two@example.com" },
        { "usn_contacts", "1" },
        { "CreateTime", "01.03.2024 08:15:00" },
        { "usn_createtime", "1" },
        { "PerformTime", "05.03.2024 11:00:00" },
        { "usn_performtime", "1" },
        { "CompleteTime", n % 2 ? "06.03.2024 16:00:00" : "06.03.2024 17:00:00" },
        { "usn_completetime", "1" },
        { "InWorkTime", "04.03.2024 12:00:00" },
        { "usn_inworktime", "1" },
        { "Time", "600" },
        { "usn_time", "1" },
        { "Plan", "3600" },
        { "usn_plan", "1" },
        { "Emails", "a@example.com..b@example.com" },
        { "usn_list_members", "1" },
        { "CheckList",
            "[{\"text\":\"first step\",\"done\":true},{\"text\":\"second step\",\"done\":false}]" },
        { "usn_checklist", "1" },
        { "SeriesEnd", "31.12.2030 23:59:59" },
        { "usn_series", "1" },
    };
    // Every series key gets "1", under the usn_series counter set above. Reading the names from
    // the shared table keeps this object in step with standInTaskMeta.
    for (int i = 0; taskSeriesKeys()[i]; ++i)
        d.insert(QLatin1String(taskSeriesKeys()[i]), QStringLiteral("1"));
    return d;
}

inline QJsonObject serverCard(const QString &uid, const QString &boardUid, const QString &usn)
{
    // The keys up to usn_order are the ones standInCardMeta's table names, including usn_order as
    // OrderNew's counter. Comment is sent empty, and the board uid comes from the caller.
    return QJsonObject {
        { "UID", uid },
        { "usn", usn },
        { "Name", "A card" },
        { "usn_name", "1" },
        { "DateCreate", "01.03.2024 08:15:00" },
        { "Comment", "" },
        { "usn_comment", "1" },
        { "Board", boardUid },
        { "usn_board", "1" },
        { "Stage", "STAGE-1" },
        { "usn_stage", "1" },
        { "OrderNew", "1" },
        { "usn_order", "1" },
        // The rest of the card's wire format, so the card's own key map takes it as well.
        { "Cost", "0" },
        { "usn_cost", "1" },
        { "User", "" },
        { "usn_user", "1" },
        { "CoverFile", "" },
        { "CoverColor", "" },
        { "CoverSizeX", "0" },
        { "CoverSizeY", "0" },
        { "usn_cover", "1" },
        { "DateMove", "01.03.2024 08:15:00" },
        { "usn_datemove", "1" },
    };
}

} // namespace velmora::test
