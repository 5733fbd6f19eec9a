#pragma once

// Records as the sync server sends them, every key of their wire format, for the tests and the
// benchmarks of the change-document applier.

#include <QJsonObject>
#include <QString>

namespace velmora::test {

// The recurrence rule's server keys and the task columns they map to, in the same order, each
// list ending in nullptr.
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

// One task as the server sends it, with every key of the task's wire format. `n` varies the
// values; the counters are 1 unless the caller overrides them. Every date is a real one
// (withDatesNotSet, NotSetDates.h, gives a task the server's "not set" texts instead).
inline QJsonObject serverTask(const QString &uid, int n, const QString &usn)
{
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
    for (int i = 0; taskSeriesKeys()[i]; ++i)
        d.insert(QLatin1String(taskSeriesKeys()[i]), QStringLiteral("1"));
    return d;
}

inline QJsonObject serverCard(const QString &uid, const QString &boardUid, const QString &usn)
{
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
