#include "App/StartUp.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The day id repeats every year; the file's own last write tells the years apart.
TEST(LogFileDateTest, LastYearsFileOfTheSameDayIsNotKept)
{
    struct Row
    {
        const char *name;
        QDate lastWritten;
        QDate today;
        bool kept;
    };
    const Row rows[] = {
        { "written earlier today", QDate(2025, 3, 5), QDate(2025, 3, 5), true },
        { "written on this day last year", QDate(2024, 3, 5), QDate(2025, 3, 5), false },
    };
    test::TempDir dir;
    const QString log = dir.filePath(QStringLiteral("logFile.log"));
    MemorySecretStore secrets;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SDUserDefaults defaults(QString(), &secrets);
        defaults.setValue(StartUp::logDayId(row.today), SETTINGS_KEY::lastLogDayId);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier\n");
        file.flush(); // a later flush would stamp the file with the present time
        ASSERT_TRUE(file.setFileTime(QDateTime(row.lastWritten, QTime(10, 0)),
                                     QFileDevice::FileModificationTime));
        file.close();
        StartUp::rotateLogFile(defaults, log, row.today);
        EXPECT_EQ(QFileInfo::exists(log), row.kept);
        EXPECT_EQ(defaults.int32Value(SETTINGS_KEY::lastLogDayId), 98);
    }
}

} // namespace
} // namespace velmora
