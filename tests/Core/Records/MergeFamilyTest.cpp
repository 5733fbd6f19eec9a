/*
 * Drives SDRecord's field merges through a table of cases. Each case names the merge to call, the
 * sync direction, the server JSON, the stored row and the exact map the merge must write. For
 * INSERT and UPDATE the server record is built two ways: by ServerRecord::read from the raw text,
 * and by ServerRecord from the parsed QJsonObject. Both must give the same map and the same
 * success or failure. UPLOAD cases pass no server record, so the row alone feeds the map. Two
 * plain tests cover the upload type of orderNew and the StoresEmpty option.
 */
#include "Core/Records/SDRecord.h"

#include "Core/Records/LogCapture.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace velmora;

namespace {

// Chooses which SDRecord merge run calls: Field and Date pass a counter key pair, PlainField and
// PlainDate pass only the value keys, and Term passes begin and end keys under one counter.
enum class Merge { Field, PlainField, Date, PlainDate, Term };

// One table row. The merge must fail exactly when error is true, and must leave res equal to
// expected, key for key and type for type.
struct MergeCase
{
    const char *name;
    Merge merge;
    RESULT_TYPE type;
    const char *dic; // JSON of the server dictionary; nullptr for none
    // Column names and values of the stored row, in order; makeRow turns them into a Row.
    std::vector<std::pair<const char *, QVariant>> row;
    // When false, run passes no row at all, which differs from passing an empty row.
    bool hasRow;
    // Every key the merge must write to res; any key not listed must stay out.
    std::vector<std::pair<const char *, QVariant>> expected;
    bool error = false;
};

// describe prints dates in UTC, so the cases expect the server text "05.03.2024 14:30:00" to equal
// utc(2024, 3, 5, 14, 30).
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The value SDRecord writes for a column it clears. describe shows it as <null>, which tells a
// cleared column apart from one left out.
const QVariant kNull = SDRecord::nullValue();

// Splits the pairs into a shared column list and a value list in the same order, so each name
// stays at the index of its value.
Row makeRow(const std::vector<std::pair<const char *, QVariant>> &values)
{
    auto columns = std::make_shared<QStringList>();
    QVariantList list;
    for (const auto &[name, value] : values) {
        *columns << QString::fromLatin1(name);
        list << value;
    }
    return Row(columns, list);
}

// Turns a map into key-sorted lines of key=type:text so a failing comparison prints a readable
// difference. The type name makes the text "3" differ from the integer 3, and dates print in UTC
// ISO form so that equal instants match whatever their zone.
QString describe(const QVariantMap &map)
{
    QStringList lines;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QVariant &v = it.value();
        QString text;
        if (SDRecord::isNullValue(v))
            text = QStringLiteral("<null>");
        else if (v.typeId() == QMetaType::QDateTime)
            text = v.toDateTime().toUTC().toString(Qt::ISODate);
        else
            text = v.toString();
        lines << QStringLiteral("%1=%2:%3").arg(it.key(), QString::fromLatin1(v.typeName()), text);
    }
    return lines.join(QLatin1Char('\n'));
}

// The keys used by every case: value "Name"/"name", counter "usn_name"/"nameUsn"; dates
// "Due"/"due"; terms "Begin","End"/"begin","end" under "usn_term"/"termUsn".
Result<void> run(const MergeCase &c, const ServerRecord *dic, const Row *row, QVariantMap &res)
{
    // Maps the case's merge to its SDRecord call; the overloads without counter keys serve
    // PlainField and PlainDate.
    switch (c.merge) {
    case Merge::Field:
        // On INSERT a missing or null value fails the merge, while a counter that can't be taken
        // only leaves nameUsn out and keeps the value.
        return SDRecord::updateField(dic, row, res, c.type, QStringLiteral("usn_name"), QStringLiteral("Name"),
                                     QStringLiteral("nameUsn"), QStringLiteral("name"));
    case Merge::PlainField:
        // PlainField takes the server value only on INSERT and leaves the row alone on UPDATE; an
        // upload sends nothing for an integer beyond 32 bits such as 5000000000.
        return SDRecord::updateField(dic, row, res, c.type, QStringLiteral("Name"), QStringLiteral("name"));
    // A not-set marker, a missing value or an unparsable value clears the column and stores the
    // counter negated, so server counter "4" becomes "-4"; counter "0" stays "0". Against a stored
    // mark of -3, the server's 3 counts as equal, 4 as newer and 2 as older. Uploads reformat
    // "2024-03-05 14:30:07.250" as "05.03.2024 14:30:07" and send a mark's counter as "0".
    case Merge::Date:
        return SDRecord::updateDateField(dic, row, res, c.type, QStringLiteral("usn_name"), QStringLiteral("Due"),
                                         QStringLiteral("nameUsn"), QStringLiteral("due"));
    case Merge::PlainDate:
        return SDRecord::updateDateField(dic, row, res, c.type, QStringLiteral("Due"), QStringLiteral("due"));
    // Begin and end share one counter. On INSERT a not-set bound fails the merge, keeping only the
    // negated counter when one was sent. On a newer UPDATE, one unparsable or missing bound clears
    // both. An upload sends only the bounds that are set: a begin with no end sends Begin and
    // usn_term "3".
    case Merge::Term:
        return SDRecord::updateTermField(dic, row, res, c.type, QStringLiteral("usn_term"), QStringLiteral("Begin"),
                                         QStringLiteral("End"), QStringLiteral("termUsn"), QStringLiteral("begin"),
                                         QStringLiteral("end"));
    }
    // Reached only if c.merge holds none of the listed enumerators.
    return {};
}

using P = std::vector<std::pair<const char *, QVariant>>;
// A stored field under counter 3 with no due date. UPDATE cases compare the server counter with
// this 3, and an equal counter with the date unset on both sides turns it into the mark -3.
const P kRowCounter3{{"name", QStringLiteral("old")}, {"nameUsn", qlonglong(3)}, {"due", QVariant()}};
// A term with neither bound set under counter 3.
const P kTermRow3{{"begin", QVariant()}, {"end", QVariant()}, {"termUsn", qlonglong(3)}};
// Stored as a date the server sent as not set under its counter 3.
const P kDateMark3{{"name", QStringLiteral("old")}, {"nameUsn", qlonglong(-3)}, {"due", QVariant()}};
// The term form of the mark: counter -3, stored after the server sent the term as not set.
const P kTermMark3{{"begin", QVariant()}, {"end", QVariant()}, {"termUsn", qlonglong(-3)}};

// For counted fields, the server counter must be a decimal string within 32-bit int range, or it
// is not taken: the number 3, "7x" and "2147483648" (one past the int maximum) all fail. On
// UPDATE, a newer counter takes the value and counter as text, an equal one changes nothing, and
// an older one writes usn "0". Empty server text is stored as null. On UPLOAD the counter goes out
// as text, and a value goes only when it has a server form, so a fractional real sends none.
const MergeCase kCases[] = {
    // A field with its counter.
    {"insert text", Merge::Field, RESULT_TYPE::INSERT, R"({"Name":"abc","usn_name":"3"})", {}, false,
     {{"name", QStringLiteral("abc")}, {"nameUsn", QStringLiteral("3")}}},
    {"insert empty text stores null", Merge::Field, RESULT_TYPE::INSERT, R"({"Name":"","usn_name":"3"})", {}, false,
     {{"name", kNull}, {"nameUsn", QStringLiteral("3")}}},
    {"insert missing value fails", Merge::Field, RESULT_TYPE::INSERT, R"({"usn_name":"3"})", {}, false, {}, true},
    {"insert null value fails", Merge::Field, RESULT_TYPE::INSERT, R"({"Name":null,"usn_name":"3"})", {}, false, {}, true},
    {"insert numeric counter is not taken", Merge::Field, RESULT_TYPE::INSERT, R"({"Name":"abc","usn_name":3})", {},
     false, {{"name", QStringLiteral("abc")}}},
    {"insert counter that is no integer is not taken", Merge::Field, RESULT_TYPE::INSERT,
     R"({"Name":"abc","usn_name":"7x"})", {}, false, {{"name", QStringLiteral("abc")}}},
    {"insert counter beyond 32 bits is not taken", Merge::Field, RESULT_TYPE::INSERT,
     R"({"Name":"abc","usn_name":"2147483648"})", {}, false, {{"name", QStringLiteral("abc")}}},
    {"update newer server value", Merge::Field, RESULT_TYPE::UPDATE, R"({"Name":"x","usn_name":"5"})", kRowCounter3, true,
     {{"name", QStringLiteral("x")}, {"nameUsn", QStringLiteral("5")}}},
    {"update newer empty text", Merge::Field, RESULT_TYPE::UPDATE, R"({"Name":"","usn_name":"5"})", kRowCounter3, true,
     {{"name", kNull}, {"nameUsn", QStringLiteral("5")}}},
    {"update newer counter without value", Merge::Field, RESULT_TYPE::UPDATE, R"({"usn_name":"5"})", kRowCounter3, true,
     {{"nameUsn", QStringLiteral("5")}}},
    {"update equal counter", Merge::Field, RESULT_TYPE::UPDATE, R"({"Name":"x","usn_name":"3"})", kRowCounter3, true, {}},
    {"update older server counter asks to send again", Merge::Field, RESULT_TYPE::UPDATE,
     R"({"Name":"x","usn_name":"2"})", kRowCounter3, true, {{"usn", QStringLiteral("0")}}},
    {"update missing counter", Merge::Field, RESULT_TYPE::UPDATE, R"({"Name":"x"})", kRowCounter3, true, {}},
    {"update unreadable counter", Merge::Field, RESULT_TYPE::UPDATE, R"({"Name":"x","usn_name":"five"})", kRowCounter3,
     true, {}},
    {"update numeric counter", Merge::Field, RESULT_TYPE::UPDATE, R"({"Name":"x","usn_name":5})", kRowCounter3, true, {}},
    {"update without a row is an error, not a stop", Merge::Field, RESULT_TYPE::UPDATE, R"({"Name":"x","usn_name":"5"})",
     {}, false, {}, true},
    {"update against a stored counter that is no integer", Merge::Field, RESULT_TYPE::UPDATE,
     R"({"Name":"x","usn_name":"5"})", {{"name", QStringLiteral("old")}, {"nameUsn", QStringLiteral("abc")}}, true, {},
     true},
    {"upload null text sends only its counter", Merge::Field, RESULT_TYPE::UPLOAD, nullptr,
     {{"name", QVariant()}, {"nameUsn", qlonglong(3)}}, true, {{"usn_name", QStringLiteral("3")}}},
    {"upload counter 0 as text", Merge::Field, RESULT_TYPE::UPLOAD, nullptr,
     {{"name", QStringLiteral("a")}, {"nameUsn", qlonglong(0)}}, true,
     {{"Name", QStringLiteral("a")}, {"usn_name", QStringLiteral("0")}}},
    {"upload boolean as a number", Merge::Field, RESULT_TYPE::UPLOAD, nullptr,
     {{"name", qlonglong(1)}, {"nameUsn", qlonglong(2)}}, true, {{"Name", 1}, {"usn_name", QStringLiteral("2")}}},
    {"upload real with a fraction sends no value", Merge::Field, RESULT_TYPE::UPLOAD, nullptr,
     {{"name", 2.5}, {"nameUsn", qlonglong(2)}}, true, {{"usn_name", QStringLiteral("2")}}},
    {"upload blob as its text", Merge::Field, RESULT_TYPE::UPLOAD, nullptr,
     {{"name", QByteArray("b\xc3\xa4r")}, {"nameUsn", qlonglong(2)}}, true,
     {{"Name", QString::fromUtf8("b\xc3\xa4r")}, {"usn_name", QStringLiteral("2")}}},
    // A field without a counter.
    {"plain insert", Merge::PlainField, RESULT_TYPE::INSERT, R"({"Name":"a@x"})", {}, false,
     {{"name", QStringLiteral("a@x")}}},
    {"plain insert missing fails", Merge::PlainField, RESULT_TYPE::INSERT, R"({})", {}, false, {}, true},
    {"plain update ignores the server", Merge::PlainField, RESULT_TYPE::UPDATE, R"({"Name":"b@x"})", kRowCounter3, true,
     {}},
    {"plain upload integer beyond 32 bits sends nothing", Merge::PlainField, RESULT_TYPE::UPLOAD, nullptr,
     {{"name", qlonglong(5000000000)}}, true, {}},
    // A date with its counter.
    {"date insert", Merge::Date, RESULT_TYPE::INSERT, R"({"Due":"05.03.2024 14:30:00","usn_name":"1"})", {}, false,
     {{"due", utc(2024, 3, 5, 14, 30)}, {"nameUsn", QStringLiteral("1")}}},
    // The server's own reader takes one-digit day, month and clock fields; so does the merge.
    {"date insert of one-digit fields", Merge::Date, RESULT_TYPE::INSERT, R"({"Due":"5.3.2024 14:30:00","usn_name":"1"})",
     {}, false, {{"due", utc(2024, 3, 5, 14, 30)}, {"nameUsn", QStringLiteral("1")}}},
    {"term insert of one-digit fields", Merge::Term, RESULT_TYPE::INSERT,
     R"({"Begin":"5.3.2024 9:00:00","End":"5.3.2024 10:0:0","usn_term":"2"})", {}, false,
     {{"begin", utc(2024, 3, 5, 9, 0)}, {"end", utc(2024, 3, 5, 10, 0)}, {"termUsn", QStringLiteral("2")}}},
    {"date insert of the not-set marker fails", Merge::Date, RESULT_TYPE::INSERT, R"({"Due":"01.01.9000 23:59:59"})",
     {}, false, {}, true},
    // A failed INSERT of a date still takes the counter, negated as the mark of a date the
    // server sent as not set: a key map that drops the failure stores NULL under it, the next
    // full sync finds the record unchanged, and an upload sends the date as never set.
    {"date insert of the not-set marker keeps the counter as its mark", Merge::Date, RESULT_TYPE::INSERT,
     R"({"Due":"01.01.9000 23:59:59","usn_name":"1"})", {}, false, {{"nameUsn", QStringLiteral("-1")}}, true},
    {"date insert of an unparsable date keeps the counter as its mark", Merge::Date, RESULT_TYPE::INSERT,
     R"({"Due":"soon","usn_name":"2"})", {}, false, {{"nameUsn", QStringLiteral("-2")}}, true},
    {"date insert of the not-set marker under counter 0", Merge::Date, RESULT_TYPE::INSERT,
     R"({"Due":"01.01.9000 23:59:59","usn_name":"0"})", {}, false, {{"nameUsn", QStringLiteral("0")}}, true},
    {"date insert with a negative server counter takes no counter", Merge::Date, RESULT_TYPE::INSERT,
     R"({"Due":"05.03.2024 14:30:00","usn_name":"-5"})", {}, false, {{"due", utc(2024, 3, 5, 14, 30)}}},
    {"date update newer", Merge::Date, RESULT_TYPE::UPDATE, R"({"Due":"05.03.2024 14:30:00","usn_name":"4"})",
     kRowCounter3, true, {{"due", utc(2024, 3, 5, 14, 30)}, {"nameUsn", QStringLiteral("4")}}},
    {"date update newer but unparsable clears", Merge::Date, RESULT_TYPE::UPDATE, R"({"Due":"5.3.2024 14:30","usn_name":"4"})",
     kRowCounter3, true, {{"due", kNull}, {"nameUsn", QStringLiteral("-4")}}},
    {"date update newer but missing clears", Merge::Date, RESULT_TYPE::UPDATE, R"({"usn_name":"4"})", kRowCounter3, true,
     {{"due", kNull}, {"nameUsn", QStringLiteral("-4")}}},
    {"date update newer not-set marker clears", Merge::Date, RESULT_TYPE::UPDATE,
     R"({"Due":"01.01.9000 23:59:59","usn_name":"4"})", kRowCounter3, true, {{"due", kNull}, {"nameUsn", QStringLiteral("-4")}}},
    {"date update older", Merge::Date, RESULT_TYPE::UPDATE, R"({"Due":"05.03.2024 14:30:00","usn_name":"1"})",
     kRowCounter3, true, {{"usn", QStringLiteral("0")}}},
    // Against the mark of a date not set, the server's counter is compared with its magnitude.
    {"date update equal to the mark", Merge::Date, RESULT_TYPE::UPDATE, R"({"Due":"01.01.9000 23:59:59","usn_name":"3"})",
     kDateMark3, true, {}},
    {"date update newer than the mark", Merge::Date, RESULT_TYPE::UPDATE,
     R"({"Due":"05.03.2024 14:30:00","usn_name":"4"})", kDateMark3, true,
     {{"due", utc(2024, 3, 5, 14, 30)}, {"nameUsn", QStringLiteral("4")}}},
    {"date update older than the mark", Merge::Date, RESULT_TYPE::UPDATE, R"({"usn_name":"2"})", kDateMark3, true,
     {{"usn", QStringLiteral("0")}}},
    // A date stored without a value under the server's own counter (an earlier build's form, or
    // a clear made here that the server has now confirmed) takes the mark.
    {"date update equal, not set on both sides, marks it", Merge::Date, RESULT_TYPE::UPDATE,
     R"({"Due":"01.01.9000 23:59:59","usn_name":"3"})", kRowCounter3, true, {{"nameUsn", QStringLiteral("-3")}}},
    {"date update equal, set on the server only, changes nothing", Merge::Date, RESULT_TYPE::UPDATE,
     R"({"Due":"05.03.2024 14:30:00","usn_name":"3"})", kRowCounter3, true, {}},
    {"date update with a negative server counter changes nothing", Merge::Date, RESULT_TYPE::UPDATE,
     R"({"Due":"05.03.2024 14:30:00","usn_name":"-5"})", kRowCounter3, true, {}},
    {"date update without a dictionary", Merge::Date, RESULT_TYPE::UPDATE, nullptr, kRowCounter3, true, {}},
    {"date upload", Merge::Date, RESULT_TYPE::UPLOAD, nullptr,
     {{"due", QStringLiteral("2024-03-05 14:30:07.250")}, {"nameUsn", qlonglong(2)}}, true,
     {{"Due", QStringLiteral("05.03.2024 14:30:07")}, {"usn_name", QStringLiteral("2")}}},
    {"date upload of NULL cleared here sends only the counter", Merge::Date, RESULT_TYPE::UPLOAD, nullptr,
     {{"due", QVariant()}, {"nameUsn", qlonglong(2)}}, true, {{"usn_name", QStringLiteral("2")}}},
    {"date upload of the mark sends the counter of a date never set", Merge::Date, RESULT_TYPE::UPLOAD, nullptr,
     kDateMark3, true, {{"usn_name", QStringLiteral("0")}}},
    {"date upload of a date beside a mark sends its magnitude", Merge::Date, RESULT_TYPE::UPLOAD, nullptr,
     {{"due", QStringLiteral("2024-03-05 14:30:00")}, {"nameUsn", qlonglong(-3)}}, true,
     {{"Due", QStringLiteral("05.03.2024 14:30:00")}, {"usn_name", QStringLiteral("3")}}},
    // A date without a counter.
    {"plain date insert reads the begin marker as a date", Merge::PlainDate, RESULT_TYPE::INSERT,
     R"({"Due":"01.01.1900 00:00:00"})", {}, false, {{"due", utc(1900, 1, 1, 0, 0)}}},
    {"plain date insert missing fails", Merge::PlainDate, RESULT_TYPE::INSERT, R"({})", {}, false, {}, true},
    {"plain date upload", Merge::PlainDate, RESULT_TYPE::UPLOAD, nullptr, {{"due", QStringLiteral("2024-12-31 23:59:59")}},
     true, {{"Due", QStringLiteral("31.12.2024 23:59:59")}}},
    // A term under one counter.
    {"term insert", Merge::Term, RESULT_TYPE::INSERT,
     R"({"Begin":"05.03.2024 09:00:00","End":"05.03.2024 10:00:00","usn_term":"2"})", {}, false,
     {{"begin", utc(2024, 3, 5, 9, 0)}, {"end", utc(2024, 3, 5, 10, 0)}, {"termUsn", QStringLiteral("2")}}},
    {"term insert without a begin fails", Merge::Term, RESULT_TYPE::INSERT,
     R"({"Begin":"01.01.1900 00:00:00","End":"05.03.2024 10:00:00"})", {}, false, {}, true},
    {"term insert of both not-set markers keeps the counter as its mark", Merge::Term, RESULT_TYPE::INSERT,
     R"({"Begin":"01.01.1900 00:00:00","End":"01.01.9000 23:59:59","usn_term":"1"})", {}, false,
     {{"termUsn", QStringLiteral("-1")}}, true},
    {"term insert of a set begin and a not-set end keeps only the mark", Merge::Term, RESULT_TYPE::INSERT,
     R"({"Begin":"05.03.2024 09:00:00","End":"01.01.9000 23:59:59","usn_term":"3"})", {}, false,
     {{"termUsn", QStringLiteral("-3")}}, true},
    {"term update newer", Merge::Term, RESULT_TYPE::UPDATE,
     R"({"Begin":"05.03.2024 09:00:00","End":"05.03.2024 10:00:00","usn_term":"4"})", kTermRow3, true,
     {{"begin", utc(2024, 3, 5, 9, 0)}, {"end", utc(2024, 3, 5, 10, 0)}, {"termUsn", QStringLiteral("4")}}},
    {"term update newer with unparsable end clears both", Merge::Term, RESULT_TYPE::UPDATE,
     R"({"Begin":"05.03.2024 09:00:00","End":"soon","usn_term":"4"})", kTermRow3, true,
     {{"begin", kNull}, {"end", kNull}, {"termUsn", QStringLiteral("-4")}}},
    {"term update newer with both missing clears both", Merge::Term, RESULT_TYPE::UPDATE, R"({"usn_term":"4"})",
     kTermRow3, true, {{"begin", kNull}, {"end", kNull}, {"termUsn", QStringLiteral("-4")}}},
    {"term update newer with both not-set markers clears both", Merge::Term, RESULT_TYPE::UPDATE,
     R"({"Begin":"01.01.1900 00:00:00","End":"01.01.9000 23:59:59","usn_term":"4"})", kTermRow3, true,
     {{"begin", kNull}, {"end", kNull}, {"termUsn", QStringLiteral("-4")}}},
    {"term update newer than the mark", Merge::Term, RESULT_TYPE::UPDATE,
     R"({"Begin":"05.03.2024 09:00:00","End":"05.03.2024 10:00:00","usn_term":"4"})", kTermMark3, true,
     {{"begin", utc(2024, 3, 5, 9, 0)}, {"end", utc(2024, 3, 5, 10, 0)}, {"termUsn", QStringLiteral("4")}}},
    {"term update equal to the mark", Merge::Term, RESULT_TYPE::UPDATE,
     R"({"Begin":"01.01.1900 00:00:00","End":"01.01.9000 23:59:59","usn_term":"3"})", kTermMark3, true, {}},
    {"term update equal, not set on both sides, marks it", Merge::Term, RESULT_TYPE::UPDATE,
     R"({"Begin":"01.01.1900 00:00:00","End":"01.01.9000 23:59:59","usn_term":"3"})", kTermRow3, true,
     {{"termUsn", QStringLiteral("-3")}}},
    {"term update equal, set on the server only, changes nothing", Merge::Term, RESULT_TYPE::UPDATE,
     R"({"Begin":"05.03.2024 09:00:00","End":"05.03.2024 10:00:00","usn_term":"3"})", kTermRow3, true, {}},
    {"term upload of the mark sends the counter of a term never set", Merge::Term, RESULT_TYPE::UPLOAD, nullptr,
     kTermMark3, true, {{"usn_term", QStringLiteral("0")}}},
    {"term upload of a term cleared here sends its counter", Merge::Term, RESULT_TYPE::UPLOAD, nullptr,
     kTermRow3, true, {{"usn_term", QStringLiteral("3")}}},
    {"term update older", Merge::Term, RESULT_TYPE::UPDATE, R"({"usn_term":"1"})", kTermRow3, true,
     {{"usn", QStringLiteral("0")}}},
    {"term upload of a half-set term", Merge::Term, RESULT_TYPE::UPLOAD, nullptr,
     {{"begin", QStringLiteral("2024-03-05 09:00:00.000")}, {"end", QVariant()}, {"termUsn", qlonglong(3)}}, true,
     {{"Begin", QStringLiteral("05.03.2024 09:00:00")}, {"usn_term", QStringLiteral("3")}}},
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const MergeCase &c, std::ostream *os)
{
    *os << c.name;
}

class MergeFamilyTest : public ::testing::TestWithParam<MergeCase>
{
};

} // namespace

TEST_P(MergeFamilyTest, MovesTheFieldAsTheDirectionSays)
{
    const MergeCase &c = GetParam();
    // Sets Verbose logging and gathers each entry while the case runs; its destructor sets the
    // level back to Debug.
    test::LogCapture log;
    // The server's record as the applier reads it from the document's text, and as one made
    // from the object Qt's reader makes of the same text: both merge alike.
    std::optional<ServerRecord> fromText;
    std::optional<ServerRecord> fromObject;
    // With no JSON both optionals stay empty, and the loop below passes nullptr twice.
    if (c.dic) {
        QJsonParseError parseError;
        const QJsonObject object = QJsonDocument::fromJson(QByteArray(c.dic), &parseError).object();
        // Checks the case's own JSON first, so a bad literal is not reported as a merge failure.
        ASSERT_EQ(parseError.error, QJsonParseError::NoError) << c.dic;
        fromObject = ServerRecord(object);
        // read returns an optional, and a case whose text it refuses stops here.
        fromText = ServerRecord::read(QByteArray(c.dic));
        ASSERT_TRUE(fromText.has_value()) << c.dic;
    }
    // Built even when hasRow is false; the pointer passed to run decides whether the merge sees
    // it.
    const Row row = makeRow(c.row);
    QVariantMap expected;
    for (const auto &[key, value] : c.expected)
        expected.insert(QString::fromLatin1(key), value);
    // Loops over pointers to the optionals so the trace can name which build of the record ran.
    for (const std::optional<ServerRecord> *dic : { &fromText, &fromObject }) {
        SCOPED_TRACE(dic == &fromText ? "read from text" : "made from its object");
        QVariantMap res;
        // Unwraps the optional to a pointer to its record, or nullptr when it is empty; a fresh
        // res on each pass keeps the two runs apart.
        const Result<void> r = run(c, *dic ? &**dic : nullptr, c.hasRow ? &row : nullptr, res);
        // Compares the failure flag, printing the error detail when the merge failed.
        EXPECT_EQ(!r.ok(), c.error) << (r.ok() ? std::string() : r.error().detail.toStdString());
        // A failure leaves only what the rows name (nothing, or the INSERT counter).
        EXPECT_EQ(describe(res).toStdString(), describe(expected).toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeFamilyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MergeCase> &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so every other character becomes '_': "update equal,
                             // not set on both sides, marks it" becomes
                             // "update_equal__not_set_on_both_sides__marks_it".
                             for (QChar &ch : name)
                                 if (!ch.isLetterOrNumber())
                                     ch = QLatin1Char('_');
                             return name.toStdString();
                         });

// A whole orderNew goes out as int and a fractional one as double: 3.0 becomes int 3, a qlonglong
// 4 becomes int 4, and 2.5 and 1e-7 stay doubles.
TEST(MergeFamily, OrderNewUploadsWholeNumbersAsIntegersAndFractionsAsDoubles)
{
    struct Row_
    {
        const char *name;
        QVariant stored;
        QVariant expected;
    };
    for (const Row_ &c : {Row_{"fraction", 2.5, 2.5}, Row_{"whole real", 3.0, 3}, Row_{"integer", qlonglong(4), 4},
                          Row_{"tiny", 1e-7, 1e-7}}) {
        SCOPED_TRACE(c.name);
        const Row row = makeRow({{"orderNew", c.stored}, {"orderNewUsn", qlonglong(1)}});
        QVariantMap res;
        // UPLOAD needs no server record, so nullptr is passed with the stored row.
        ASSERT_TRUE(SDRecord::updateField(nullptr, &row, res, RESULT_TYPE::UPLOAD, QStringLiteral("usn_order_new"),
                                          QStringLiteral("OrderNew"), QStringLiteral("orderNewUsn"),
                                          QStringLiteral("orderNew"))
                        .ok());
        // The type is checked on its own because QVariant compares numbers by value across types,
        // so 3.0 would equal 3.
        EXPECT_EQ(res.value(QStringLiteral("OrderNew")).typeId(), c.expected.typeId());
        EXPECT_EQ(res.value(QStringLiteral("OrderNew")), c.expected);
        // The counter goes out as the text "1" whatever type the value has.
        EXPECT_EQ(res.value(QStringLiteral("usn_order_new")), QStringLiteral("1"));
    }
}

// With EmptyText::StoresEmpty, an empty server text lands as an empty QString instead of the null
// value. This holds on INSERT and on UPDATE, where server counter 4 beats the row's 3.
TEST(MergeFamily, RequiredTextKeepsAnEmptyServerTextInsteadOfNull)
{
    const ServerRecord dic(
        QJsonObject{{QStringLiteral("Name"), QString()}, {QStringLiteral("usn_name"), QStringLiteral("4")}});
    const Row row = makeRow(kRowCounter3);
    for (RESULT_TYPE type : {RESULT_TYPE::INSERT, RESULT_TYPE::UPDATE}) {
        QVariantMap res;
        ASSERT_TRUE(SDRecord::updateField(&dic, &row, res, type, QStringLiteral("usn_name"), QStringLiteral("Name"),
                                          QStringLiteral("nameUsn"), QStringLiteral("name"),
                                          SDRecord::EmptyText::StoresEmpty)
                        .ok());
        // The type check shows the column holds a string, not the null value that otherwise stands
        // for empty text.
        EXPECT_EQ(res.value(QStringLiteral("name")).typeId(), QMetaType::QString);
        EXPECT_EQ(res.value(QStringLiteral("name")).toString(), QString());
    }
}
