#pragma once

#include <QString>

namespace velmora {

// Plays the program's own short sounds. Each is shipped as "<name>.wav" in the sounds folder
// beside the program and asked for by its name ("task done").
//
// Thread: the GUI thread.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // True while a sound this player started can still be heard.
    [[nodiscard]] virtual bool isPlaying() const = 0;

    // Starts the sound `name` and returns at once. False when the program ships no such sound;
    // true otherwise, also when the machine has no audio output and nothing is heard.
    [[nodiscard]] virtual bool play(const QString &name) = 0;
};

} // namespace velmora
