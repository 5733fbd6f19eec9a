#pragma once

#include "Platform/Sound/SoundPlayer.h"

#include <QSet>
#include <QStringList>

namespace velmora::test {

// Records the sounds asked for. Every name is shipped unless marked missing; `playing` is what
// isPlaying() answers, so a test can hold a sound "still audible".
class FakeSoundPlayer : public SoundPlayer
{
public:
    [[nodiscard]] bool isPlaying() const override;
    [[nodiscard]] bool play(const QString &name) override;

    bool playing = false;
    QSet<QString> missing;
    // Every call of play(), shipped or not, in order.
    QStringList requested;
    // The sounds actually started.
    QStringList played;
};

} // namespace velmora::test
