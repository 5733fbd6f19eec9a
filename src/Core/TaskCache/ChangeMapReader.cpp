#include "Core/TaskCache/ChangeMapReader.h"

#include "Core/Records/SDRecord.h"

namespace velmora {

ChangeMapReader::ChangeMapReader(const QVariantMap &map) : m_map(map)
{
    for (auto it = map.keyBegin(); it != map.keyEnd(); ++it) {
        const QString folded = it->toLower();
        if (folded != *it)
            m_folded.insert(folded, *it);
    }
}

QVariant ChangeMapReader::value(QLatin1StringView column) const
{
    const QString key(column);
    auto it = m_map.constFind(key);
    if (it != m_map.constEnd())
        return *it;
    const QString folded = key.toLower();
    it = m_map.constFind(folded);
    if (it != m_map.constEnd())
        return *it;
    auto spelled = m_folded.constFind(folded);
    return spelled == m_folded.constEnd() ? QVariant() : m_map.value(*spelled);
}

bool ChangeMapReader::contains(QLatin1StringView column) const
{
    const QString key(column);
    if (m_map.contains(key))
        return true;
    const QString folded = key.toLower();
    return m_map.contains(folded) || m_folded.contains(folded);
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
