#include "Core/TaskCache/ChangeMapReader.h"

#include "Core/Records/SDRecord.h"

#include <unordered_map>

namespace velmora {

namespace {

// The column name as the QString the maps are keyed by. The cache asks the same few dozen names,
// given as literals, of every record of a sync: each is made once per thread and found again by
// its address, which a name given from a passing buffer may share with another text, so the
// text is compared too.
const QString &changeMapColumnKey(QLatin1StringView column)
{
    struct Key
    {
        qsizetype size = 0;
        QString text;
    };
    thread_local std::unordered_map<const char *, Key> keys;
    const auto found = keys.find(column.data());
    if (found != keys.end() && found->second.size == column.size()
        && found->second.text == column)
        return found->second.text;
    // Names from passing buffers would make it grow without end; literals are few.
    if (keys.size() >= 512)
        keys.clear();
    Key &key = keys[column.data()];
    key.size = column.size();
    key.text = QString(column);
    return key.text;
}

} // namespace

ChangeMapReader::ChangeMapReader(const QVariantMap &map) : m_map(map) { }

QVariantMap::const_iterator ChangeMapReader::find(QLatin1StringView column) const
{
    // The applier hands the columns as the schema spells them, so the exact key nearly always
    // answers. Any other spelling is searched for in place: folding every key of a record's map
    // up front cost a first sync a fifth of its apply, for names that almost never differ.
    const auto exact = m_map.constFind(changeMapColumnKey(column));
    if (exact != m_map.constEnd())
        return exact;
    auto found = m_map.constEnd();
    for (auto it = m_map.constBegin(); it != m_map.constEnd(); ++it) {
        const QString &key = it.key();
        if (key.size() != column.size() || key.compare(column, Qt::CaseInsensitive) != 0)
            continue;
        // A lower-case key wins over the other spellings; among those the last one does.
        if (key.isLower())
            return it;
        found = it;
    }
    return found;
}

QVariant ChangeMapReader::value(QLatin1StringView column) const
{
    const auto it = find(column);
    return it == m_map.constEnd() ? QVariant() : *it;
}

bool ChangeMapReader::contains(QLatin1StringView column) const
{
    return find(column) != m_map.constEnd();
}

std::optional<QString> ChangeMapReader::text(QLatin1StringView column) const
{
    const QVariant v = value(column);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return std::nullopt;
}

std::optional<QDateTime> ChangeMapReader::date(QLatin1StringView column) const
{
    const QVariant v = value(column);
    if (v.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime d = v.toDateTime();
    if (!d.isValid())
        return std::nullopt;
    return d.toUTC();
}

bool ChangeMapReader::isNull(QLatin1StringView column) const
{
    if (!contains(column))
        return false;
    const QVariant v = value(column);
    return !v.isValid() || SDRecord::isNullValue(v);
}

} // namespace velmora
