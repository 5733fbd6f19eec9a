#pragma once

#include <QObject>
#include <QString>

namespace velmora {

// Records one voice message at a time: FLAC, 44,100 Hz, one channel, into a file the caller
// names. The chats of tasks and cards use it.
//
// Thread: the GUI thread; signals arrive there.
class VoiceRecorder : public QObject
{
    Q_OBJECT

public:
    enum class Failure {
        NoMicrophone, // the machine has no audio input
        NoEncoder, // no FLAC encoder is installed
        NotWritten, // the file could not be made, or nothing was recorded into it
        Device, // the audio system reported an error while recording
    };
    Q_ENUM(Failure)

    using QObject::QObject;

    // Starts recording into `path` (its folder must exist). False when no recording started;
    // `failed` is emitted then too, later, with the reason.
    virtual bool record(const QString &path) = 0;
    // Milliseconds recorded so far (of the current or the last recording).
    virtual qint64 duration() const = 0;
    virtual bool isRecording() const = 0;
    // Ends the recording. `finished` follows once the file at the path is complete, or
    // `failed` when it is not; a recorder that is not recording does nothing.
    virtual void stop() = 0;

Q_SIGNALS:
    void finished(const QString &path);
    // The recording ended without a usable file, or never started. `detail` is for the log.
    void failed(velmora::VoiceRecorder::Failure failure, const QString &detail);
};

} // namespace velmora
