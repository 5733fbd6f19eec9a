#include "Core/Records/LoginList.h"

namespace velmora {

QStringList LoginList::split(const QString &joined)
{
    return joined.split(separator());
}

QString LoginList::join(const QStringList &entries)
{
    return entries.join(separator());
}

bool LoginList::contains(const std::optional<QString> &joined, const QString &login)
{
    if (!joined || login.isEmpty())
        return false;
    return split(*joined).contains(login);
}

} // namespace velmora
