#include "Core/Database/PendingWipe.h"

#include "Core/Log/Log.h"

#include <QFile>
#include <QSaveFile>

namespace velmora {

PendingWipe::PendingWipe(QString path)
    : m_path(std::move(path))
{ }

bool PendingWipe::mark() const
{
    // QSaveFile writes a new file and renames it over the old one after flushing it: a mark is
    // either there whole or not at all, also when the computer goes down right after.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write("wipe\n") != 5 || !file.commit()) {
        VLOG_E(QStringLiteral("the mark of a pending wipe cannot be written: ") + file.errorString());
        return false;
    }
    return true;
}

bool PendingWipe::isMarked() const
{
    return QFile::exists(m_path);
}

bool PendingWipe::clear() const
{
    return !QFile::exists(m_path) || QFile::remove(m_path);
}

} // namespace velmora
