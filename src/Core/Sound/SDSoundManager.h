#pragma once

#include <QString>

namespace velmora {

class SoundPlayer;

// The short sounds of task actions: the task list and the task panel call playDone() when
// they complete a task or mark it ready.
//
// Thread: the GUI thread. The player is not owned and must outlive the manager; without one
// the manager is silent.
class SDSoundManager
{
public:
    // The name of the sound played when a task is done; shipped as "task done.wav".
    static inline const QString kTaskDoneSound = QStringLiteral("task done");

    explicit SDSoundManager(SoundPlayer *player = nullptr);

    // The instance App installs; before that, a silent one.
    static SDSoundManager &shared();
    static void setShared(SDSoundManager *instance);

    // Plays the task-done sound unless a sound is still playing.
    void playDone();
    // The hook called once the first-run starter data is saved; it plays nothing.
    void playStart();
    // Plays a shipped sound by name ("<name>.wav" in the sounds folder) unless one is playing:
    // the main window's toast plays "Frog".
    void playSound(const QString &name);

private:

    SoundPlayer *m_player;
};

} // namespace velmora
