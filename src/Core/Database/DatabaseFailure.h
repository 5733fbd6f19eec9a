#pragma once

#include "Core/Utils/Result.h"

#include <QString>

namespace velmora {

// Why the database refused a read or a write, as far as it matters to what happens next and to
// what the person is told.
//
// Thread: any.
class DatabaseFailure
{
public:
    enum class Cause
    {
        DiskFull,   // no room to grow (or its size limit)
        Busy,       // another program (or connection) holds the database longer than we wait
        NoAccess,   // read-only, or the file cannot be opened
        DiskError,  // the disk failed to read or write
        Damaged,    // the file's content is damaged
        Other,      // anything else (a constraint, a statement of ours): trying again changes nothing
    };

    static Cause causeOf(const Error &error);
    // A cause that can clear by itself or by the person's hand (room made, the other program
    // gone, the disk back): the same write may succeed later.
    static bool mayClear(const Error &error);
    // The reason as a sentence in the interface language ("The disk is full."), for the
    // messages that tell why something was not saved; empty for Other.
    static QString reason(const Error &error);
    static QString reason(Cause cause);
    // `message` followed by the reason, when there is one.
    static QString withReason(const QString &message, const Error &error);
};

} // namespace velmora
