#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The two row layouts of the pick lists: one line (icon and title), or a second line under the
// title (employees: name, then e-mail).
enum class MSDTableViewCellStyle { def, subtitle };

inline QString rawValue(MSDTableViewCellStyle style)
{
    return style == MSDTableViewCellStyle::def ? QStringLiteral("MSDSelectViewCell_def")
                                               : QStringLiteral("MSDSelectViewCell_Subtitle");
}

inline std::optional<MSDTableViewCellStyle> cellStyleFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("MSDSelectViewCell_def"))
        return MSDTableViewCellStyle::def;
    if (raw == QLatin1String("MSDSelectViewCell_Subtitle"))
        return MSDTableViewCellStyle::subtitle;
    return std::nullopt;
}

} // namespace velmora
