/*
 * Decodes the statistics reply into ProductiveData. BoundedJson parses the text to an object, and
 * a Reader then pulls the required keys level by level: the reply's employees, error_code and
 * error_string, each employee's email and assigments, and each assignment's four fields. The
 * Reader keeps only the first fault, as a path such as "employees[2].assigments[0].date is
 * missing". Decoding stops at the first employee or assignment that fails and returns Error::parse
 * with that text.
 */
#include "ViewControllers/DashboardProductive/ProductiveData.h"

#include "Core/Utils/BoundedJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace velmora {

namespace {

// Decoding state: the path of the value being read, for the error text.
class Reader
{
public:
    // A missing key fails with "<where>.<key> is missing"; a present key's value is returned
    // whatever its type.
    std::optional<QJsonValue> field(const QJsonObject &object, const QString &key,
        const QString &where)
    {
        const auto it = object.constFind(key);
        if (it == object.constEnd()) {
            fail(where + QLatin1Char('.') + key + QStringLiteral(" is missing"));
            return std::nullopt;
        }
        return *it;
    }

    std::optional<QString> text(const QJsonObject &object, const QString &key, const QString &where)
    {
        const std::optional<QJsonValue> value = field(object, key, where);
        if (!value)
            return std::nullopt;
        if (!value->isString()) {
            fail(where + QLatin1Char('.') + key + QStringLiteral(" is not a text"));
            return std::nullopt;
        }
        return value->toString();
    }

    // An integral JSON number in the 64-bit range: 3 and 3.0 read, 3.5, "3" and null do not.
    std::optional<qint64> integer(const QJsonObject &object, const QString &key,
        const QString &where)
    {
        const std::optional<QJsonValue> value = field(object, key, where);
        if (!value)
            return std::nullopt;
        // toInteger answers its default for anything that is not an integral number in range;
        // asking with two defaults tells that apart from a real 0 or -1.
        if (value->isDouble()) {
            const qint64 a = value->toInteger(0);
            const qint64 b = value->toInteger(-1);
            // 3.0 answers 3 for both defaults and is taken; 3.5 answers 0 and -1, which differ, so
            // it fails; a real 0 answers 0 both times and is taken.
            if (a == b)
                return a;
        }
        // Also reached for strings, null, booleans, arrays and objects, since only JSON numbers
        // pass isDouble.
        fail(where + QLatin1Char('.') + key + QStringLiteral(" is not an integer"));
        return std::nullopt;
    }

    std::optional<QJsonArray> array(const QJsonObject &object, const QString &key,
        const QString &where)
    {
        const std::optional<QJsonValue> value = field(object, key, where);
        if (!value)
            return std::nullopt;
        if (!value->isArray()) {
            fail(where + QLatin1Char('.') + key + QStringLiteral(" is not an array"));
            return std::nullopt;
        }
        return value->toArray();
    }

    std::optional<QJsonObject> object(const QJsonValue &value, const QString &where)
    {
        if (!value.isObject()) {
            fail(where + QStringLiteral(" is not an object"));
            return std::nullopt;
        }
        return value.toObject();
    }

    const QString &problem() const { return m_problem; }

private:
    void fail(const QString &problem)
    {
        // Later faults are dropped, so the text names the first fault found in reading order.
        if (m_problem.isEmpty())
            m_problem = problem;
    }

    QString m_problem;
};

std::optional<ProductiveData::Employees::Assigments> readAssigment(Reader &r,
    const QJsonValue &value, const QString &where)
{
    const std::optional<QJsonObject> o = r.object(value, where);
    if (!o)
        return std::nullopt;
    const auto date = r.text(*o, QStringLiteral("date"), where);
    const auto customer = r.text(*o, QStringLiteral("customeremail"), where);
    const auto positive = r.integer(*o, QStringLiteral("valuepositive"), where);
    const auto negative = r.integer(*o, QStringLiteral("valuenegative"), where);
    // All four fields are read before this check, but only the first fault, in the order date,
    // customeremail, valuepositive, valuenegative, is kept.
    if (!date || !customer || !positive || !negative)
        return std::nullopt;
    return ProductiveData::Employees::Assigments { *date, *customer, *positive, *negative };
}

std::optional<ProductiveData::Employees> readEmployee(Reader &r, const QJsonValue &value,
    const QString &where)
{
    const std::optional<QJsonObject> o = r.object(value, where);
    if (!o)
        return std::nullopt;
    const auto email = r.text(*o, QStringLiteral("email"), where);
    const auto list = r.array(*o, QStringLiteral("assigments"), where);
    if (!email || !list)
        return std::nullopt;
    ProductiveData::Employees employee { *email, {} };
    employee.assigments.reserve(list->size());
    for (qsizetype i = 0; i < list->size(); ++i) {
        // Each assignment's path extends the employee's path, such as
        // "employees[3].assigments[1]".
        const auto assigment = readAssigment(
            r, list->at(i), where + QStringLiteral(".assigments[%1]").arg(i));
        // One bad assignment rejects its employee, and decode then rejects the whole reply.
        if (!assigment)
            return std::nullopt;
        employee.assigments.append(*assigment);
    }
    return employee;
}

} // namespace

Result<ProductiveData> ProductiveData::decode(QByteArrayView json)
{
    Result<QJsonObject> top = BoundedJson::parseObject(json);
    // A parse fault from BoundedJson is passed on unchanged.
    if (!top)
        return top.error();
    Reader r;
    // "reply" prefixes only the top-level keys' paths; employee paths start at "employees[i]".
    const QString root = QStringLiteral("reply");
    const auto list = r.array(*top, QStringLiteral("employees"), root);
    const auto code = r.integer(*top, QStringLiteral("error_code"), root);
    const auto text = r.text(*top, QStringLiteral("error_string"), root);
    // All three top-level keys are tried first, so the problem names the first of them that
    // failed.
    if (!list || !code || !text)
        return Error::parse(r.problem());
    ProductiveData data;
    data.error_code = *code;
    data.error_string = *text;
    data.employees.reserve(list->size());
    for (qsizetype i = 0; i < list->size(); ++i) {
        const auto employee = readEmployee(r, list->at(i), QStringLiteral("employees[%1]").arg(i));
        if (!employee)
            return Error::parse(r.problem());
        data.employees.append(*employee);
    }
    return data;
}

} // namespace velmora
