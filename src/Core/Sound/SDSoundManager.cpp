/*
 * Plays task-action sounds through an optional SoundPlayer, with a process-wide instance reached
 * through shared(). Until setShared installs one, shared() hands out a default-constructed manager
 * with no player, so every play call returns at once.
 */
#include "Core/Sound/SDSoundManager.h"

#include "Platform/Sound/SoundPlayer.h"

#include <atomic>
#include <cstdio>

namespace velmora {

namespace {

std::atomic<SDSoundManager *> g_sharedSDSoundManager { nullptr };

} // namespace

SDSoundManager::SDSoundManager(SoundPlayer *player)
    : m_player(player)
{ }

SDSoundManager &SDSoundManager::shared()
{
    if (SDSoundManager *installed = g_sharedSDSoundManager.load())
        return *installed;
    // Built on first use with no player, so it stays silent for the program's life.
    static SDSoundManager silent;
    return silent;
}

void SDSoundManager::setShared(SDSoundManager *instance)
{
    g_sharedSDSoundManager.store(instance);
}

void SDSoundManager::playDone()
{
    playSound(kTaskDoneSound);
}

void SDSoundManager::playStart()
{ }

void SDSoundManager::playSound(const QString &name)
{
    if (!m_player)
        return;
    // A quick run of completions gives one sound, not a pile-up of overlapping ones.
    if (m_player->isPlaying())
        return;
    // A failed play only leaves a line on standard output; the caller learns nothing of it.
    if (!m_player->play(name)) {
        std::fputs("url not found\n", stdout);
        std::fflush(stdout);
    }
}

} // namespace velmora
