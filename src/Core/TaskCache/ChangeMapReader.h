#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace velmora {

// Reads the change map the change-document applier hands to the task cache: column name →
// value, where texts carry names, numbers and flags, dates carry date columns and the record
// layer's null marker stands for an empty server text. Column names are matched in any letter
// case, as SQLite matches them.
class ChangeMapReader
{
public:
    explicit ChangeMapReader(const QVariantMap &map);

    bool contains(QLatin1StringView column) const;
    // The value, or an invalid QVariant when the key is absent.
    QVariant value(QLatin1StringView column) const;

    // The value when it is a text; none for an absent key or any other kind.
    std::optional<QString> text(QLatin1StringView column) const;
    // The value when it is a date; none for an absent key or any other kind.
    std::optional<QDateTime> date(QLatin1StringView column) const;
    // True when the key is present and holds the null marker (or no value at all).
    bool isNull(QLatin1StringView column) const;

private:
    // The key of that name, spelled as given or in any other letter case; end() when absent.
    QVariantMap::const_iterator find(QLatin1StringView column) const;

    const QVariantMap &m_map;
};

} // namespace velmora
