// The note of changes a quit could not store, on a disk with no room left for it: the note an
// earlier quit left stays whole and is told at the next launch, and the failed note says so.

#include "Core/Records/UnsavedAtQuit.h"

#include "support/RoomForBytes.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(UnsavedAtQuit, ANoteTheDiskRefusesLeavesTheEarlierNoteWhole)
{
    struct Row
    {
        const char *name;
        rlim_t room;
    };
    const Row rows[] = {
        { "no room", 0 },
        { "room for its first bytes only", 8 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("unsaved-at-quit.json"));
        ASSERT_TRUE(UnsavedAtQuit::Note(path).set({ QStringLiteral("the task “Written”") }, 0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        ASSERT_GT(written.size(), qsizetype(row.room));

        UnsavedAtQuit::Note later(path);
        {
            const test::RoomForBytes full(row.room);
            ASSERT_TRUE(full.isSet());
            EXPECT_FALSE(later.set({ QStringLiteral("the task “Refused”") }, 2));
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), written);
        file.close();
        const QString told = UnsavedAtQuit::take(path);
        EXPECT_TRUE(told.contains(QStringLiteral("the task “Written”"))) << told.toStdString();
    }
}

} // namespace
} // namespace velmora
