/*
 * Keeps a process-wide table of mains, filled by static Registration objects; named reads the
 * chosen name from one environment variable, which environmentFor sets for the child process.
 */
#include "support/ProgramChild.h"

#include <QByteArray>
#include <QHash>

namespace velmora::test {

namespace {

constexpr char kVariable[] = "VELMORA_PROGRAM_CHILD";

QHash<QByteArray, ProgramChild::Main> &mains()
{
    // Built on first use, so static registrations in other files find the table whatever order
    // their initializers run in.
    static QHash<QByteArray, ProgramChild::Main> registered;
    return registered;
}

} // namespace

ProgramChild::Registration::Registration(const char *name, Main main)
{
    mains().insert(QByteArray(name), main);
}

ProgramChild::Main ProgramChild::named()
{
    const QByteArray name = qgetenv(kVariable);
    // An unset or empty variable and a name nobody registered both give null.
    return name.isEmpty() ? nullptr : mains().value(name, nullptr);
}

QProcessEnvironment ProgramChild::environmentFor(const char *name, QProcessEnvironment base)
{
    base.insert(QString::fromLatin1(kVariable), QString::fromLatin1(name));
    return base;
}

} // namespace velmora::test
