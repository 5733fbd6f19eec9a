/*
 * Formats a date through the shared helper and appends a constant " +0000" offset suffix.
 */
#include "Core/DataSources/StandardDateText.h"

#include "Core/Utils/Utils.h"

namespace velmora {

QString StandardDateText::of(const QDateTime &date)
{
    return Utils::getStringFromDateNonOptional(date) + QStringLiteral(" +0000");
}

} // namespace velmora
