#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

#include <cstdlib>
#include <ctime>

namespace velmora::test {

// The process's system time zone switched for the life of the object, so a test can show that a
// result does not depend on it.
class ScopedSystemZone
{
public:
    explicit ScopedSystemZone(const QByteArray &ianaId)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", ianaId);
        tzset();
    }
    ~ScopedSystemZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedSystemZone(const ScopedSystemZone &) = delete;
    ScopedSystemZone &operator=(const ScopedSystemZone &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

// The default QLocale switched for the life of the object.
class ScopedDefaultLocale
{
public:
    explicit ScopedDefaultLocale(const QLocale &locale)
        : m_old(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~ScopedDefaultLocale() { QLocale::setDefault(m_old); }
    ScopedDefaultLocale(const ScopedDefaultLocale &) = delete;
    ScopedDefaultLocale &operator=(const ScopedDefaultLocale &) = delete;

private:
    QLocale m_old;
};

// The zones every date test runs under: no offset, a zone with both DST changes of 2024, one
// behind UTC and one 14 hours ahead (whose "today" is another day for much of the UTC day).
inline const char *const kTestZones[]
    = { "UTC", "Europe/Berlin", "America/New_York", "Pacific/Kiritimati" };

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace velmora::test
