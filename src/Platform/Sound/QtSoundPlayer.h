#pragma once

#include "Platform/Sound/SoundPlayer.h"

#include <QHash>
#include <QObject>
#include <QString>

class QSoundEffect;

namespace velmora {

// Plays the program's WAV sounds through Qt Multimedia.
//
// The audio system is first touched by the first play(), so a start-up never waits on it. A
// machine without an audio output (a headless CI box, a desktop without a sound server) plays
// nothing; that is said once, at info level.
//
// Thread: the GUI thread.
class QtSoundPlayer : public QObject, public SoundPlayer
{
    Q_OBJECT

public:
    // `soundsFolder` holds "<name>.wav" for each sound: the "Sounds" folder of the resources.
    explicit QtSoundPlayer(QString soundsFolder, QObject *parent = nullptr);
    ~QtSoundPlayer() override;

    [[nodiscard]] bool isPlaying() const override;
    [[nodiscard]] bool play(const QString &name) override;

    // Where the sound `name` is shipped, or an empty text when it isn't: a name that is not a
    // single plain file-name component never leaves the sounds folder.
    [[nodiscard]] QString soundPath(const QString &name) const;

private:
    [[nodiscard]] bool hasAudioOutput();

    QString m_soundsFolder;
    QHash<QString, QSoundEffect *> m_effects;
    bool m_noOutputReported = false;
};

} // namespace velmora
