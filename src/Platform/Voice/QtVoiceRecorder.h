#pragma once

#include "Platform/Voice/VoiceRecorder.h"

#include <QElapsedTimer>
#include <QMediaFormat>

#include <memory>

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

namespace velmora {

// Records through Qt Multimedia (GStreamer underneath): the default audio input, FLAC at
// 44,100 Hz, one channel, high quality.
//
// Qt's GStreamer backend offers FLAC inside Ogg (or Matroska) only, and with no input device
// record() reports nothing yet writes no file. So: no input device or no FLAC encoder fails at
// once; the recording goes into a side file in Ogg and, once the recorder has stopped, is turned
// into the plain FLAC file the caller named (OggFlac); an empty or missing side file fails.
class QtVoiceRecorder : public VoiceRecorder
{
    Q_OBJECT

public:
    explicit QtVoiceRecorder(QObject *parent = nullptr);
    ~QtVoiceRecorder() override;

    bool record(const QString &path) override;
    qint64 duration() const override;
    bool isRecording() const override;
    void stop() override;

    // Why this machine cannot record, or none.
    static std::optional<Failure> unavailable();
    // The container the FLAC stream is written in: FLAC itself when the backend offers it, else
    // Ogg (unwrapped afterwards); none when neither is offered.
    static std::optional<QMediaFormat::FileFormat> flacContainer();

private:
    void onStopped();
    void failLater(Failure failure, const QString &detail);

    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QAudioInput> m_input;
    std::unique_ptr<QMediaRecorder> m_recorder;
    QString m_path; // what the caller asked for
    QString m_sidePath; // what the recorder writes
    bool m_recording = false;
    bool m_stopping = false;
    qint64 m_lastDuration = 0;
    QElapsedTimer m_recordingSince; // since the backend said it records
};

} // namespace velmora
