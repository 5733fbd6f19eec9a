#pragma once

#include <QObject>
#include <QString>

namespace velmora {

// Plays one voice message file. The program has one (VoicePlayback holds it), so one message
// plays at a time in both chats.
//
// Thread: the GUI thread; signals arrive there.
class VoicePlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Loads the file and starts it from the beginning. False when the file cannot be read at
    // all; a file that turns out not to be audio emits `failed` later.
    virtual bool play(const QString &path) = 0;
    // Pauses, keeping the position.
    virtual void pause() = 0;
    // Plays again from the current position.
    virtual void resume() = 0;
    // Ends playback and unloads the file.
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;

    virtual qint64 position() const = 0;
    // 0 until known.
    virtual qint64 duration() const = 0;
    virtual bool isPlaying() const = 0;
    // The loaded file; empty when none.
    virtual QString path() const = 0;

Q_SIGNALS:
    void durationChanged(qint64 ms);
    // The message played to its end.
    void finished();
    // The file cannot be played (not audio, a codec missing). `detail` is for the log.
    void failed(const QString &detail);
};

} // namespace velmora
