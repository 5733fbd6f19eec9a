/*
 * Tests SDSoundManager against FakeSoundPlayer, which records the sounds requested and played and
 * can act as if a sound is still playing or its file is missing. A table runs one call on a fresh
 * manager per row and checks the player's records and what reached standard output. Two more tests
 * cover repeated completions and a manager without a player.
 */
#include "Core/Sound/SDSoundManager.h"

#include "support/FakeSoundPlayer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using velmora::test::FakeSoundPlayer;

namespace {

// stillPlaying and soundMissing set up the fake; requested, played and printed are what must
// follow.
struct Row
{
    const char *name;
    bool stillPlaying;
    bool soundMissing;
    std::function<void(SDSoundManager &)> action;
    QStringList requested;
    QStringList played;
    std::string printed;
};

} // namespace

TEST(SDSoundManager, AsksThePlayerForTheRightSound)
{
    const QStringList taskDone { QStringLiteral("task done") };
    const Row rows[] = {
        { "done plays the task-done sound", false, false, [](SDSoundManager &m) { m.playDone(); },
            taskDone, taskDone, "" },
        { "done while a sound plays does nothing", true, false,
            [](SDSoundManager &m) { m.playDone(); }, {}, {}, "" },
        { "done without the sound file says so", false, true,
            [](SDSoundManager &m) { m.playDone(); }, taskDone, {}, "url not found\n" },
        { "start plays nothing", false, false, [](SDSoundManager &m) { m.playStart(); }, {}, {},
            "" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeSoundPlayer player;
        player.playing = row.stillPlaying;
        if (row.soundMissing)
            player.missing.insert(SDSoundManager::kTaskDoneSound);
        SDSoundManager manager(&player);

        ::testing::internal::CaptureStdout();
        row.action(manager);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.printed);
        EXPECT_EQ(player.requested, row.requested);
        EXPECT_EQ(player.played, row.played);
    }
}

TEST(SDSoundManager, EachCompletionPlaysOnceTheLastSoundEnded)
{
    FakeSoundPlayer player;
    SDSoundManager manager(&player);

    // The first and last calls play. The two in between find the player busy and are dropped, not
    // queued, so only two plays result.
    manager.playDone();
    player.playing = true;
    manager.playDone();
    manager.playDone();
    player.playing = false;
    manager.playDone();

    EXPECT_EQ(
        player.played, QStringList({ QStringLiteral("task done"), QStringLiteral("task done") }));
}

TEST(SDSoundManager, WithoutPlayerIsSilent)
{
    // A null player is accepted: both calls return without output.
    SDSoundManager manager(nullptr);
    ::testing::internal::CaptureStdout();
    manager.playDone();
    manager.playStart();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}
