#pragma once

#include "App/SalvageProcess.h"
#include "App/StartUp.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::test {

// The program's launch over a data folder and a settings file of the test's own directory, with
// secrets in memory and a clock that stands still; what a launch opened is closed after each
// test and before each start().
class LaunchFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        options.dataFolderPath = dir.filePath(QStringLiteral("data"));
        options.settingsFilePath = dir.filePath(QStringLiteral("config/settings.dat"));
        options.secrets = &secrets;
        options.clock = &clock;
        options.console = false;
    }

    void TearDown() override { closeLaunch(); }

    // What a launch opened, closed as the program closes it at its end.
    static void closeLaunch()
    {
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        static_cast<void>(Log::configure(QString(), false));
    }

    QString dataPath(const QString &name) const
    {
        return *options.dataFolderPath + QLatin1Char('/') + name;
    }
    QString databasePath() const { return dataPath(QStringLiteral("db.sqlite")); }

    // The program's own salvage, in a process of its own; the deadline only turns a hang of the
    // salvage into a failed one.
    static DatabaseRepair::Salvager programSalvager()
    {
        using namespace std::chrono_literals;
        const SalvageProcess::Command program { QStringLiteral(VELMORA_PROGRAM_PATH), {}, 120s };
        return SalvageProcess::salvager(program);
    }

    // The launch's steps up to its database, as the program runs them before any window.
    int start(const DatabaseRepair::Salvager &salvager = programSalvager())
    {
        closeLaunch();
        if (StartUp::prepareDataFolder(options) != 0 || StartUp::openSettings(options) != 0)
            return -1;
        return StartUp::openDatabase(DataFolder::shared(), clock, salvager);
    }

    // The damaged files kept aside (without their companions), oldest first.
    QStringList kept() const
    {
        QStringList names
            = QDir(*options.dataFolderPath)
                  .entryList({ QStringLiteral("db.sqlite.damaged-*") }, QDir::Files, QDir::Name);
        names.removeIf([](const QString &name) {
            return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"))
                || name.endsWith(QLatin1String("-journal"));
        });
        return names;
    }

    TempDir dir;
    MemorySecretStore secrets;
    FakeClock clock { QDateTime(QDate(2024, 12, 15), QTime(0, 1, 2), Qt::UTC) };
    StartUp::Options options;
};

} // namespace velmora::test
