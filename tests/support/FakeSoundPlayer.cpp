/*
 * A name marked missing is recorded as requested but not as played, and play() answers false.
 */
#include "support/FakeSoundPlayer.h"

namespace velmora::test {

bool FakeSoundPlayer::isPlaying() const
{
    return playing;
}

bool FakeSoundPlayer::play(const QString &name)
{
    requested.append(name);
    if (missing.contains(name))
        return false;
    played.append(name);
    return true;
}

} // namespace velmora::test
