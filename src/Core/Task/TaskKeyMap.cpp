/*
 * Merges one task record from the server into `resDic`, a map of column values, for INSERT or
 * UPDATE, and builds the upload map from a stored row for UPLOAD. updateDic runs the plain field
 * merges, then the series fields; for incoming records it goes on to the author check, lower-case
 * name and comment copies, the current-user flags, and the steps built on those flags: the read
 * mark for quiet projects, the day number, notifications and the reminder moment. Each step reads
 * what earlier steps wrote into `resDic`, so their order matters. unchangedTest lists the server
 * keys that these merges read.
 */
#include "Core/Task/TaskKeyMap.h"

#include "Core/Database/Database.h"
#include "Core/Database/Row.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"
#include "Core/Records/SDRecord.h"
#include "Core/Task/TASK_STATUS.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskSeriesColumns.h"
#include "Core/Task/TaskServices.h"
#include "Core/Utils/Utils.h"

#include <array>

namespace velmora {

namespace {

using R = RESULT_TYPE;

// Only a QString value counts; a value of any other type, the null marker included, gives nullopt,
// so callers use nullAt to tell "arrived as null" from "did not arrive".
std::optional<QString> textAt(const QVariantMap &dic, const QString &name)
{
    const auto it = dic.constFind(name);
    if (it == dic.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

// True only when the key is present and holds SDRecord's null marker. An absent key is not null.
bool nullAt(const QVariantMap &dic, const QString &name)
{
    const auto it = dic.constFind(name);
    return it != dic.constEnd() && SDRecord::isNullValue(*it);
}

// Only a QDateTime value counts, so a null marker or a text date gives nullopt.
std::optional<QDateTime> dateAt(const QVariantMap &dic, const QString &name)
{
    const auto it = dic.constFind(name);
    if (it == dic.constEnd() || it->typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return it->toDateTime();
}

// Reads the value through textAt, so a value held as a number rather than as text gives nullopt,
// as does text that Utils::parseInt32 rejects.
std::optional<qint32> int32At(const QVariantMap &dic, const QString &name)
{
    const std::optional<QString> text = textAt(dic, name);
    return text ? Utils::parseInt32(*text) : std::nullopt;
}

// The series columns and their server keys as texts, made once for every record.
struct SeriesNames
{
    std::array<QString, TaskSeriesColumns::kFieldCount> columns;
    std::array<QString, TaskSeriesColumns::kFieldCount> serverKeys;
};

// Built on the first call from TaskSeriesColumns::fields(), and index i in both arrays is field i.
// A function-local static is initialised once, even with concurrent first callers.
const SeriesNames &seriesNames()
{
    static const SeriesNames names = [] {
        SeriesNames n;
        const auto &fields = TaskSeriesColumns::fields();
        for (int i = 0; i < TaskSeriesColumns::kFieldCount; ++i) {
            n.columns[size_t(i)] = QLatin1String(fields[size_t(i)].column);
            n.serverKeys[size_t(i)] = QLatin1String(fields[size_t(i)].serverKey);
        }
        return n;
    }();
    return names;
}

// Flag columns hold the texts "1" and "0", and later steps compare against those texts.
QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Rows 1 to 22: each merge with its error rule. "ends": the error ends the mapping; the other
// rows drop theirs, so a record without that key still merges everything else.
Result<void> mapFields(const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic, R resType)
{
    // The server's key names are literals: this runs for every record of a document, and a
    // name made anew per call would cost an allocation per key per record.
    const auto field = [&](const QString &serverUsn, const QString &server,
                           const QString &columnUsn, const QString &column) {
        return SDRecord::updateField(
            inDic, inRow, resDic, resType, serverUsn, server, columnUsn, column);
    };
    const auto date = [&](const QString &serverUsn, const QString &server, const QString &columnUsn,
                          const QString &column) {
        return SDRecord::updateDateField(
            inDic, inRow, resDic, resType, serverUsn, server, columnUsn, column);
    };
    const auto term
        = [&](const QString &serverUsn, const QString &begin, const QString &end,
              const QString &columnUsn, const QString &columnBegin, const QString &columnEnd) {
              return SDRecord::updateTermField(inDic, inRow, resDic, resType, serverUsn, begin, end,
                  columnUsn, columnBegin, columnEnd);
          };

    // Status, EmailCustomer, OrderNew, UidMarker, Readed, Focus, PerformerReaded and OrderCustomer
    // end the mapping on failure. The rows cast to void are the ones whose failure is dropped.
    if (auto r = field(QStringLiteral("usn_status"), QStringLiteral("Status"),
            SDRecord::key<Task::FN_statusUsn>(), SDRecord::key<Task::FN_status>());
        !r.ok())
        return r;
    // EmailCustomer is merged through the shorter updateField overload, with no counter keys
    // passed.
    if (auto r = SDRecord::updateField(inDic, inRow, resDic, resType,
            QStringLiteral("EmailCustomer"), SDRecord::key<Task::FN_customerEmail>());
        !r.ok())
        return r;
    (void)field(QStringLiteral("usn_email_performer"), QStringLiteral("EmailPerformer"),
        SDRecord::key<Task::FN_performerEmailUsn>(), SDRecord::key<Task::FN_performerEmail>());
    (void)field(QStringLiteral("usn_categories"), QStringLiteral("Categories"),
        SDRecord::key<Task::FN_tagUidsStrUsn>(), SDRecord::key<Task::FN_tagUidsStr>());
    if (auto r = field(QStringLiteral("usn_order_new"), QStringLiteral("OrderNew"),
            SDRecord::key<Task::FN_orderNewUsn>(), SDRecord::key<Task::FN_orderNew>());
        !r.ok())
        return r;
    (void)term(QStringLiteral("usn_term"), QStringLiteral("TermBegin"), QStringLiteral("TermEnd"),
        SDRecord::key<Task::FN_termUsn>(), SDRecord::key<Task::FN_termBegin>(),
        SDRecord::key<Task::FN_termEnd>());
    (void)field(QStringLiteral("usn_uid_project"), QStringLiteral("UidProject"),
        SDRecord::key<Task::FN_projectUidUsn>(), SDRecord::key<Task::FN_projectUid>());
    if (auto r = field(QStringLiteral("usn_uid_marker"), QStringLiteral("UidMarker"),
            SDRecord::key<Task::FN_markerUidUsn>(), SDRecord::key<Task::FN_markerUid>());
        !r.ok())
        return r;
    if (auto r = field(QStringLiteral("usn_readed"), QStringLiteral("Readed"),
            SDRecord::key<Task::FN_isReadedUsn>(), SDRecord::key<Task::FN_isReaded>());
        !r.ok())
        return r;
    if (auto r = field(QStringLiteral("usn_focus"), QStringLiteral("Focus"),
            SDRecord::key<Task::FN_isFocusedUsn>(), SDRecord::key<Task::FN_isFocused>());
        !r.ok())
        return r;
    if (auto r = field(QStringLiteral("usn_performerreaded"), QStringLiteral("PerformerReaded"),
            SDRecord::key<Task::FN_isPerformerReadedUsn>(),
            SDRecord::key<Task::FN_isPerformerReaded>());
        !r.ok())
        return r;
    if (auto r = field(QStringLiteral("usn_customer_order"), QStringLiteral("OrderCustomer"),
            SDRecord::key<Task::FN_customerOrderUsn>(), SDRecord::key<Task::FN_customerOrder>());
        !r.ok())
        return r;
    (void)term(QStringLiteral("usn_customer_term"), QStringLiteral("TermBeginCustomer"),
        QStringLiteral("TermEndCustomer"), SDRecord::key<Task::FN_customerTermUsn>(),
        SDRecord::key<Task::FN_customerTermBegin>(), SDRecord::key<Task::FN_customerTermEnd>());
    (void)field(QStringLiteral("usn_contacts"), QStringLiteral("Contacts"),
        SDRecord::key<Task::FN_contactUidsUsn>(), SDRecord::key<Task::FN_contactUids>());
    (void)date(QStringLiteral("usn_createtime"), QStringLiteral("CreateTime"),
        SDRecord::key<Task::FN_createTimeUsn>(), SDRecord::key<Task::FN_createTime>());
    (void)date(QStringLiteral("usn_performtime"), QStringLiteral("PerformTime"),
        SDRecord::key<Task::FN_performTimeUsn>(), SDRecord::key<Task::FN_performTime>());
    (void)date(QStringLiteral("usn_completetime"), QStringLiteral("CompleteTime"),
        SDRecord::key<Task::FN_completeTimeUsn>(), SDRecord::key<Task::FN_completeTime>());
    (void)date(QStringLiteral("usn_inworktime"), QStringLiteral("InWorkTime"),
        SDRecord::key<Task::FN_inWorkTimeUsn>(), SDRecord::key<Task::FN_inWorkTime>());
    (void)field(QStringLiteral("usn_time"), QStringLiteral("Time"),
        SDRecord::key<Task::FN_timeUsn>(), SDRecord::key<Task::FN_time>());
    (void)field(QStringLiteral("usn_plan"), QStringLiteral("Plan"),
        SDRecord::key<Task::FN_planUsn>(), SDRecord::key<Task::FN_plan>());
    (void)field(QStringLiteral("usn_list_members"), QStringLiteral("Emails"),
        SDRecord::key<Task::FN_sharedAccessUsn>(), SDRecord::key<Task::FN_sharedAccess>());
    (void)field(QStringLiteral("usn_checklist"), QStringLiteral("CheckList"),
        SDRecord::key<Task::FN_checkListUsn>(), SDRecord::key<Task::FN_checkList>());
    // Success here does not mean every row merged: a failure in a void-cast row has already been
    // discarded.
    return {};
}

// A task whose author changed on the server is not this client's to merge: it is deleted and a
// full sync fetches it again as it now stands.
Result<void> authorCheck(
    Database *db, const ServerRecord &inDic, const Row &inRow, const TaskServices &services)
{
    // Both keys are required on UPDATE, so a record missing either fails before anything is
    // compared or deleted.
    Result<QString> author = Utils::getString(inDic, QStringLiteral("EmailCustomer"));
    if (!author.ok())
        return author.error();
    Result<QString> uid = Utils::getString(inDic, QStringLiteral("UID"));
    if (!uid.ok())
        return uid.error();
    // The comparison is with the customer email stored in the row. An equal author means there is
    // nothing to do.
    if (inRow.text(SDRecord::key<Task::FN_customerEmail>()) == *author)
        return {};
    if (!db)
        return Error::invalid(QStringLiteral("task author check without a database"));
    // After the delete the function still returns success, so updateDic goes on to derive the
    // remaining columns into `resDic` for this record.
    if (Result<void> r = db->execute(QStringLiteral("delete from tasks where uid = ?"), { *uid });
        !r.ok())
        return r;
    services.startSync(true);
    return {};
}

// The stored value of a flag, or the one decided from the incoming values.
struct Flags
{
    // nullopt means the incoming values did not decide the flag. Steps that need it on UPDATE then
    // take it from the stored row.
    std::optional<bool> author;
    std::optional<bool> performer;

    // Fills only flags that are still undecided, so a flag decided from incoming data is never
    // replaced by the stored value. A null row leaves both flags as they are.
    void fillFromRow(const Row *row)
    {
        if (!row)
            return;
        if (!author)
            author = row->boolean(SDRecord::key<Task::FN_customerIsCurrentUser>());
        if (!performer)
            performer = row->boolean(SDRecord::key<Task::FN_performerIsCurrentUser>());
    }
};

// Writes customerIsCurrentUser, performerIsCurrentUser and existPerformer into `resDic` only from
// emails that arrived in this record. Example: the current user is a@x, and customer and performer
// are both a@x; the result is customerIsCurrentUser "1", existPerformer "0" and
// performerIsCurrentUser "1". With no current user, both current-user flags are "0".
Flags deriveFlags(
    const Row *inRow, QVariantMap &resDic, R resType, const std::optional<QString> &currentUser)
{
    Flags flags;
    const std::optional<QString> customer = textAt(resDic, SDRecord::key<Task::FN_customerEmail>());
    if (customer) {
        const bool isUser = currentUser && *currentUser == *customer;
        resDic.insert(SDRecord::key<Task::FN_customerIsCurrentUser>(), flagText(isUser));
        flags.author = isUser;
    }
    if (const std::optional<QString> performer
        = textAt(resDic, SDRecord::key<Task::FN_performerEmail>())) {
        // The author to compare with is the incoming customer email. Failing that, on UPDATE it is
        // the stored one. On INSERT with no incoming customer it is nullopt, and then
        // existPerformer comes out "1".
        const std::optional<QString> author = customer ? customer
            : resType == R::UPDATE && inRow
            ? inRow->optionalText(SDRecord::key<Task::FN_customerEmail>())
            : std::nullopt;
        // existPerformer is "0" only when the performer is the author. Example: author b@x and
        // performer c@x give "1".
        resDic.insert(
            SDRecord::key<Task::FN_existPerformer>(), flagText(!(author && *performer == *author)));
        const bool isUser = currentUser && *currentUser == *performer;
        resDic.insert(SDRecord::key<Task::FN_performerIsCurrentUser>(), flagText(isUser));
        flags.performer = isUser;
    } else if (nullAt(resDic, SDRecord::key<Task::FN_performerEmail>())) {
        resDic.insert(SDRecord::key<Task::FN_performerIsCurrentUser>(), flagText(false));
        resDic.insert(SDRecord::key<Task::FN_existPerformer>(), flagText(false));
        flags.performer = false;
    }
    return flags;
}

// A task neither by nor for the user that arrives unread in a quiet project is stored as read.
Result<void> quietProjectReadMark(Database *db, const ServerRecord &inDic, QVariantMap &resDic)
{
    // Readed is required for INSERT and UPDATE alike, so a record without it fails here even when
    // no mark would apply.
    Result<QString> readed = Utils::getString(inDic, QStringLiteral("Readed"));
    if (!readed.ok())
        return readed.error();
    // A flag not written for this record gives nullopt here, which is not "0", so the mark applies
    // only when deriveFlags wrote both flags as "0" and Readed arrived as "0".
    if (textAt(resDic, SDRecord::key<Task::FN_customerIsCurrentUser>()) != QStringLiteral("0")
        || textAt(resDic, SDRecord::key<Task::FN_performerIsCurrentUser>()) != QStringLiteral("0")
        || *readed != QStringLiteral("0"))
        return {};
    // The project must have arrived as text in this record. A stored project is not looked up.
    const std::optional<QString> project = textAt(resDic, SDRecord::key<Task::FN_projectUid>());
    if (!project)
        return {};
    if (!db)
        return Error::invalid(QStringLiteral("task project lookup without a database"));
    Result<std::optional<Row>> row = db->fetchOne(
        QStringLiteral("select isQuiet from projects where uid = ? limit 1"), { *project });
    if (!row.ok())
        return row.error();
    // When no project row exists, or isQuiet is false, Readed stays as merged.
    if (row->has_value() && (*row)->boolean(QStringLiteral("isQuiet")))
        resDic.insert(SDRecord::key<Task::FN_isReaded>(), QStringLiteral("1"));
    return {};
}

// A key present in `resDic` wins even when it holds the null marker: dateAt then gives nullopt, so
// a cleared term is not replaced by the stored one. Only an absent key falls back to the row.
std::optional<QDateTime> termBeginFor(
    const QVariantMap &resDic, const Row *inRow, const QString &column)
{
    if (resDic.contains(column))
        return dateAt(resDic, column);
    return inRow ? inRow->date(column) : std::nullopt;
}

// Writes ordinalDayInEra from the user's role and the term begins. On INSERT only incoming values
// count, because the row is passed as null.
void dayNumber(const Row *inRow, QVariantMap &resDic, R resType, Flags flags)
{
    if (resType == R::UPDATE) {
        // On UPDATE, when neither a flag nor a term begin arrived, nothing that feeds the day
        // changed, so the stored day is kept.
        if (!flags.author && !flags.performer
            && !resDic.contains(SDRecord::key<Task::FN_termBegin>())
            && !resDic.contains(SDRecord::key<Task::FN_customerTermBegin>()))
            return;
        flags.fillFromRow(inRow);
    }
    // An undecided flag, such as on an INSERT without emails, writes no day at all.
    if (!flags.author || !flags.performer)
        return;
    const bool author = *flags.author;
    const bool performer = *flags.performer;
    const std::optional<QDateTime> begin = termBeginFor(
        resDic, resType == R::UPDATE ? inRow : nullptr, SDRecord::key<Task::FN_termBegin>());
    const std::optional<QDateTime> customerBegin = termBeginFor(resDic,
        resType == R::UPDATE ? inRow : nullptr, SDRecord::key<Task::FN_customerTermBegin>());
    // Cases in order. Author and not performer gives 0. Performer with a term begin gives that
    // day. Author and performer with no term begin use the customer term begin. Performer only,
    // with no term begin, also uses the customer term begin. Neither role gives 0. Example: author
    // true, performer true, termBegin absent, customerTermBegin present: the day is taken from
    // customerTermBegin.
    qint32 day = 0;
    if (author && !performer)
        day = 0;
    else if (performer && begin)
        day = Task::calcOrigDay(*begin);
    else if (author && customerBegin)
        day = Task::calcOrigDay(*customerBegin);
    else if (performer && customerBegin)
        day = Task::calcOrigDay(*customerBegin);
    resDic.insert(SDRecord::key<Task::FN_ordinalDayInEra>(), day);
}

void notifications(const Row *inRow, const QVariantMap &resDic, R resType, Flags flags,
    const TaskServices &services)
{
    if (resType == R::UPDATE)
        flags.fillFromRow(inRow);
    // Runs after quietProjectReadMark, so a task it marked "1" raises no notification. Readed must
    // be "0" text in `resDic` for this record.
    if (textAt(resDic, SDRecord::key<Task::FN_isReaded>()) != QStringLiteral("0") || !flags.author
        || !flags.performer)
        return;
    // A new task assigned to the user by someone else. Its name and uid must have arrived as text
    // in this record.
    if (resType == R::INSERT && *flags.performer && !*flags.author) {
        const std::optional<QString> name
            = textAt(resDic, SDRecord::key<EntityWithName::FN_name>());
        const std::optional<QString> uid = textAt(resDic, SDRecord::key<EntityWithUid::FN_uid>());
        if (name && uid)
            services.addNewTaskToMe(*name, *uid);
    } else if (resType == R::UPDATE && *flags.author && !*flags.performer && inRow) {
        // Only a status that arrived and parses to READY's raw value notifies the author. The name
        // and uid come from the stored row.
        if (int32At(resDic, SDRecord::key<Task::FN_status>()) != taskStatusRaw(TASK_STATUS::READY))
            return;
        const std::optional<QString> name
            = inRow->optionalText(SDRecord::key<EntityWithName::FN_name>());
        const std::optional<QString> uid
            = inRow->optionalText(SDRecord::key<EntityWithUid::FN_uid>());
        if (name && uid)
            services.addTaskIsReady(*name, *uid);
    }
}

// The clock is read only for a task that is in work with a plan left: reading it resolves the
// user's time zone, which would otherwise be done for every record of a document.
void reminderMoment(const Row *inRow, QVariantMap &resDic, R resType, const Clock &clock)
{
    // When none of the four inputs arrived, planFireDate is left untouched, so the stored reminder
    // stays.
    if (!resDic.contains(SDRecord::key<Task::FN_inWorkTime>())
        && !resDic.contains(SDRecord::key<Task::FN_plan>())
        && !resDic.contains(SDRecord::key<Task::FN_time>())
        && !resDic.contains(SDRecord::key<Task::FN_status>()))
        return;

    // A value that arrived wins, a NULL that arrived included (the server cleared it); only a
    // value that did not arrive is taken from the stored row.
    const bool fromRow = resType == R::UPDATE && inRow;
    // Parses through int32At, so a present key holding null or non-numeric text gives nullopt, not
    // the stored value.
    const auto intValue = [&](const QString &column) -> std::optional<qint32> {
        if (resDic.contains(column))
            return int32At(resDic, column);
        return fromRow ? inRow->int32(column) : std::nullopt;
    };
    const std::optional<qint32> status = intValue(SDRecord::key<Task::FN_status>());
    const std::optional<qint32> plan = intValue(SDRecord::key<Task::FN_plan>());
    const std::optional<qint32> time = intValue(SDRecord::key<Task::FN_time>());
    const std::optional<QDateTime> inWork = resDic.contains(SDRecord::key<Task::FN_inWorkTime>())
        ? dateAt(resDic, SDRecord::key<Task::FN_inWorkTime>())
        : (fromRow ? inRow->date(SDRecord::key<Task::FN_inWorkTime>()) : std::nullopt);

    // The plan and time are added as seconds. Example: plan 3600, time 1200, in work from 10:00,
    // giving remaining 2400 and a fire time of 10:40, which is kept only if later than now. A time
    // of 0 or below leaves the whole plan, and used-up plans give no moment.
    if (status == taskStatusRaw(TASK_STATUS::IN_WORK) && inWork && plan && *plan > 0) {
        qint64 remaining = *plan;
        if (time && *time > 0)
            remaining = qint64(*plan) - *time;
        if (remaining > 0) {
            const QDateTime fire = inWork->addSecs(remaining);
            if (fire > clock.wallClockNow())
                resDic.insert(SDRecord::key<Task::FN_planFireDate>(), fire);
        }
    }
    // Every other case writes null, which clears any reminder stored before.
    if (!resDic.contains(SDRecord::key<Task::FN_planFireDate>()))
        resDic.insert(SDRecord::key<Task::FN_planFireDate>(), SDRecord::nullValue());
}

} // namespace

// UPLOAD stops after the two merges. INSERT and UPDATE continue with the derived columns, in an
// order where each step reads what the one before wrote.
Result<void> TaskKeyMap::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType, const TaskServices &services)
{
    if (Result<void> r = mapFields(inDic, inRow, resDic, resType); !r.ok())
        return r;
    if (Result<void> r = updateSeriesFields(inDic, inRow, resDic, resType); !r.ok())
        return r;
    if (resType == R::UPLOAD)
        return {};
    // The derived steps dereference the record, and on UPDATE the row, so their absence is an
    // error rather than a skip.
    if (!inDic || (resType == R::UPDATE && !inRow))
        return Error::invalid(QStringLiteral("task key map ") + resultTypeName(resType)
            + QStringLiteral(" without its dictionary or row"));
    if (resType == R::UPDATE)
        if (Result<void> r = authorCheck(db, *inDic, *inRow, services); !r.ok())
            return r;

    // Lower-case copies follow the merged texts. A comment cleared to null clears its copy too,
    // and an absent comment leaves the copy unwritten.
    if (const std::optional<QString> name
        = textAt(resDic, SDRecord::key<EntityWithName::FN_name>()))
        resDic.insert(SDRecord::key<Task::FN_name_lc>(), name->toLower());
    if (const std::optional<QString> comment
        = textAt(resDic, SDRecord::key<EntityHasChildren::FN_comment>()))
        resDic.insert(SDRecord::key<Task::FN_comment_lc>(), comment->toLower());
    else if (nullAt(resDic, SDRecord::key<EntityHasChildren::FN_comment>()))
        resDic.insert(SDRecord::key<Task::FN_comment_lc>(), SDRecord::nullValue());

    // The flags are computed before quietProjectReadMark because it reads the flag texts written
    // here. dayNumber and notifications take copies, so filling from the row in one does not
    // affect the other.
    const Flags flags = deriveFlags(inRow, resDic, resType, services.currentUserEmail());
    if (Result<void> r = quietProjectReadMark(db, *inDic, resDic); !r.ok())
        return r;
    dayNumber(inRow, resDic, resType, flags);
    notifications(inRow, resDic, resType, flags, services);
    reminderMoment(inRow, resDic, resType, services.clock());
    return {};
}

// Built once. It lists the server keys that the merges in this file and their bases read: counters
// by themselves, counters with the date columns they guard, one text compared with its stored
// column, and texts a record must carry. The entries follow mapFields and updateSeriesFields, so a
// key added there belongs here too.
const SDRecord::Meta::UnchangedTest &TaskKeyMap::unchangedTest()
{
    static const SDRecord::Meta::UnchangedTest test = [] {
        SDRecord::Meta::UnchangedTest t;
        // Each counter pairs a server counter key with its stored counter column.
        const auto counter = [&t](const char *server, QLatin1String column) {
            t.counters.emplace_back(QString::fromLatin1(server), QString(column));
        };
        // A dated counter also names the date columns that its merge writes.
        const auto dated = [&t](const char *server, QLatin1String column,
                               std::initializer_list<QLatin1String> dates) {
            QStringList names;
            for (QLatin1String date : dates)
                names << QString(date);
            t.datedCounters.push_back({ QString::fromLatin1(server), QString(column), names });
        };
        // The bases' merges.
        counter("usn_order", EntityWithOrder::FN_orderUsn);
        counter("usn_name", EntityWithName::FN_nameUsn);
        counter("usn_uid_parent", EntityHasChildren::FN_parentUidUsn);
        counter("usn_collapsed", EntityHasChildren::FN_collapsedUsn);
        counter("usn_comment", EntityHasChildren::FN_commentUsn);
        // mapFields, in its order.
        counter("usn_status", Task::FN_statusUsn);
        counter("usn_email_performer", Task::FN_performerEmailUsn);
        counter("usn_categories", Task::FN_tagUidsStrUsn);
        counter("usn_order_new", Task::FN_orderNewUsn);
        dated("usn_term", Task::FN_termUsn, { Task::FN_termBegin, Task::FN_termEnd });
        counter("usn_uid_project", Task::FN_projectUidUsn);
        counter("usn_uid_marker", Task::FN_markerUidUsn);
        counter("usn_readed", Task::FN_isReadedUsn);
        counter("usn_focus", Task::FN_isFocusedUsn);
        counter("usn_performerreaded", Task::FN_isPerformerReadedUsn);
        counter("usn_customer_order", Task::FN_customerOrderUsn);
        dated("usn_customer_term", Task::FN_customerTermUsn,
            { Task::FN_customerTermBegin, Task::FN_customerTermEnd });
        counter("usn_contacts", Task::FN_contactUidsUsn);
        dated("usn_createtime", Task::FN_createTimeUsn, { Task::FN_createTime });
        dated("usn_performtime", Task::FN_performTimeUsn, { Task::FN_performTime });
        dated("usn_completetime", Task::FN_completeTimeUsn, { Task::FN_completeTime });
        dated("usn_inworktime", Task::FN_inWorkTimeUsn, { Task::FN_inWorkTime });
        counter("usn_time", Task::FN_timeUsn);
        counter("usn_plan", Task::FN_planUsn);
        counter("usn_list_members", Task::FN_sharedAccessUsn);
        counter("usn_checklist", Task::FN_checkListUsn);
        // updateSeriesFields.
        counter("usn_series", Task::FN_seriesUsn);
        // authorCheck; its "UID", and quietProjectReadMark's "Readed".
        t.sameTexts.emplace_back(QStringLiteral("EmailCustomer"), QString(Task::FN_customerEmail));
        // UID and Readed are the keys that authorCheck and quietProjectReadMark fail without.
        t.requiredTexts << QStringLiteral("UID") << QStringLiteral("Readed");
        return t;
    }();
    return test;
}

// Series fields move as one group, guarded by the single usn_series counter rather than one
// counter per column.
Result<void> TaskKeyMap::updateSeriesFields(
    const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic, RESULT_TYPE resType)
{
    const auto &fields = TaskSeriesColumns::fields();
    const SeriesNames &names = seriesNames();
    switch (resType) {
    case R::INSERT: {
        if (!inDic)
            return Error::invalid(QStringLiteral("series INSERT without a dictionary"));
        // On INSERT every series field must parse, or the record fails. SeriesEnd and usn_series
        // are written only when they parse, and are otherwise left out.
        Result<TaskSeriesColumns> series = TaskSeriesColumns::fromServerTexts(*inDic);
        if (!series.ok())
            return series.error();
        for (int i = 0; i < TaskSeriesColumns::kFieldCount; ++i)
            resDic.insert(names.columns[size_t(i)], QString::number(series->value(i)));
        if (Result<QDateTime> end = Utils::getDate(*inDic, QStringLiteral("SeriesEnd")); end.ok())
            resDic.insert(SDRecord::key<Task::FN_seriesEnd>(), *end);
        if (Result<qint32> usn = Utils::getInt32(*inDic, QStringLiteral("usn_series")); usn.ok())
            resDic.insert(SDRecord::key<Task::FN_seriesUsn>(), QString::number(*usn));
        return {};
    }
    case R::UPDATE: {
        if (!inDic || !inRow)
            return Error::invalid(QStringLiteral("series UPDATE without its dictionary or row"));
        // A record without a readable usn_series leaves the stored series unchanged and is not an
        // error. A stored counter that is not a whole number is an error.
        Result<qint32> server = Utils::getInt32(*inDic, QStringLiteral("usn_series"));
        if (!server.ok())
            return {};
        Result<qint32> local = RowRead::int32(*inRow, SDRecord::key<Task::FN_seriesUsn>());
        if (!local.ok())
            return local.error();
        // The higher counter wins. Example: stored 4 and server 7 write every field from the
        // record, with null for a missing or unparseable key, then SeriesEnd, then seriesUsn "7".
        // Equal counters write nothing.
        if (*local < *server) {
            for (size_t i = 0; i < fields.size(); ++i) {
                Result<qint32> value = Utils::getInt32(*inDic, names.serverKeys[i]);
                resDic.insert(names.columns[i],
                    value.ok() ? QVariant(QString::number(*value)) : SDRecord::nullValue());
            }
            Result<QDateTime> end = Utils::getDate(*inDic, QStringLiteral("SeriesEnd"));
            resDic.insert(SDRecord::key<Task::FN_seriesEnd>(),
                end.ok() ? QVariant(*end) : SDRecord::nullValue());
            resDic.insert(SDRecord::key<Task::FN_seriesUsn>(), QString::number(*server));
        } else if (*local > *server) {
            resDic.insert(SDRecord::key<EntityWithUsn::FN_usn>(), QStringLiteral("0"));
        }
        return {};
    }
    case R::UPLOAD: {
        if (!inRow)
            return Error::invalid(QStringLiteral("series UPLOAD without a row"));
        // Row to server keys. A column with no whole number is logged and left out of the upload,
        // while the other fields still go.
        for (const TaskSeriesColumns::Field &field : fields) {
            const std::optional<qint32> value = inRow->int32(QLatin1String(field.column));
            if (value)
                resDic.insert(QLatin1String(field.serverKey), QString::number(*value));
            else
                VLOG_W(QStringLiteral("task %1: series column %2 holds no whole number; not sent")
                           .arg(inRow->text(SDRecord::key<EntityWithUid::FN_uid>()),
                               QLatin1String(field.column)));
        }
        // SeriesEnd is sent only when the row holds a date, formatted by Utils::serverDateString.
        // usn_series is required, and the upload fails without it.
        if (const std::optional<QDateTime> end = inRow->date(SDRecord::key<Task::FN_seriesEnd>()))
            resDic.insert(QStringLiteral("SeriesEnd"), Utils::serverDateString(*end));
        Result<qint32> usn = RowRead::int32(*inRow, SDRecord::key<Task::FN_seriesUsn>());
        if (!usn.ok())
            return usn.error();
        resDic.insert(QStringLiteral("usn_series"), QString::number(*usn));
        return {};
    }
    }
    return {};
}

} // namespace velmora
