/*
 * Sorts a SQLite Error into a Cause, says from it whether the same write may later succeed, and
 * turns it into a localized sentence to append to a message. causeOf is the base the other
 * functions go through: an error of another kind or domain is Other, which gives no sentence.
 */
#include "Core/Database/DatabaseFailure.h"

#include "Core/Localization/SDLocalization.h"

#include <sqlite3.h>

namespace velmora {

DatabaseFailure::Cause DatabaseFailure::causeOf(const Error &error)
{
    if (error.kind != Error::Kind::Database || error.domain != QLatin1String("SQLite"))
        return Cause::Other;
    // Extended result codes keep the primary code in the low byte, so an extended read error (266)
    // reads as SQLITE_IOERR (10) and becomes DiskError.
    switch (error.code & 0xff) {
    case SQLITE_FULL:
        return Cause::DiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Cause::Busy;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return Cause::NoAccess;
    case SQLITE_IOERR:
        return Cause::DiskError;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Cause::Damaged;
    default:
        return Cause::Other;
    }
}

bool DatabaseFailure::mayClear(const Error &error)
{
    switch (causeOf(error)) {
    case Cause::DiskFull:
    case Cause::Busy:
    case Cause::NoAccess:
    case Cause::DiskError:
        return true;
    case Cause::Damaged:
    case Cause::Other:
        return false;
    }
    // Reached only for a value outside the enum.
    return false;
}

QString DatabaseFailure::reason(const Error &error)
{
    return reason(causeOf(error));
}

QString DatabaseFailure::reason(Cause cause)
{
    switch (cause) {
    case Cause::DiskFull:
        return SDLocalization::text("STR_DATABASE_REASON_DISK_FULL");
    case Cause::Busy:
        return SDLocalization::text("STR_DATABASE_REASON_BUSY");
    case Cause::NoAccess:
        return SDLocalization::text("STR_DATABASE_REASON_NO_ACCESS");
    case Cause::DiskError:
        return SDLocalization::text("STR_DATABASE_REASON_DISK_ERROR");
    case Cause::Damaged:
        return SDLocalization::text("STR_DATABASE_REASON_DAMAGED");
    case Cause::Other:
        return {};
    }
    return {};
}

QString DatabaseFailure::withReason(const QString &message, const Error &error)
{
    const QString why = reason(error);
    // An Other cause gives an empty reason, so the message comes back unchanged, with no trailing
    // space.
    return why.isEmpty() ? message : message + QLatin1Char(' ') + why;
}

} // namespace velmora
