#pragma once

#include <QString>

namespace velmora {

class SDUserDefaults;

// Identity values of records made on this computer.
//
// Thread: any.
class RecordIdentity
{
public:
    // A new random UUID in its upper-case text form, without braces.
    static QString newUid();
    // The creator of a new record: the text stored under "Login". Records are made only while
    // someone is signed in; without a login the empty text is used and a warning logged.
    static QString signedInLogin(const SDUserDefaults &settings);
    static QString signedInLogin();
};

} // namespace velmora
