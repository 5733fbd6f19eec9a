#pragma once

// The start every benchmark's account shares: a prepared database in the run's folder, the
// settings of the signed-in login shared as the program shares them, and the fixture account
// written. Each stops the program with the reason when it fails: a benchmark that measured a
// half-made account would print figures of nothing.

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "Fixture/FixtureAccount.h"
#include "support/TempDir.h"

#include <memory>

namespace velmora::bench {

inline std::unique_ptr<DbQueue> openPreparedDatabase(const test::TempDir &dir)
{
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
    if (!opened.ok())
        qFatal("%s", qPrintable(opened.error().detail));
    if (Result<void> prepared = DatabaseSetup::prepare(**opened); !prepared.ok())
        qFatal("database not prepared: %s", qPrintable(prepared.error().detail));
    return std::move(opened.value());
}

// Settings kept in memory for `login`, made the process's shared ones.
inline std::unique_ptr<SDUserDefaults> sharedSettings(const QString &login, const Clock &clock = Clock::system())
{
    auto settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
    settings->setLogin(login);
    SDUserDefaults::setShared(settings.get());
    return settings;
}

inline FixtureAccount::Seeded seedAccount(DbQueue &queue, const FixtureAccount::Options &options)
{
    Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(queue, options);
    if (!seeded.ok())
        qFatal("account not written: %s", qPrintable(seeded.error().detail));
    return std::move(seeded.value());
}

} // namespace velmora::bench
