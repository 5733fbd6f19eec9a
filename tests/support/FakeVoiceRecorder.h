#pragma once

#include "Platform/Voice/VoiceRecorder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::test {

// A recorder without a microphone: the test sets how long "recorded" so far (`durationMs`) and
// what goes wrong. Stopping writes `bytes` to the path and reports it finished (queued, as a
// real recorder does), unless `failOnStop` is set.
class FakeVoiceRecorder : public VoiceRecorder
{
    Q_OBJECT

public:
    using VoiceRecorder::VoiceRecorder;

    bool record(const QString &path) override;
    qint64 duration() const override { return durationMs; }
    bool isRecording() const override { return m_recording; }
    void stop() override;

    qint64 durationMs = 0;
    // Refuse to start with this failure (reported queued).
    std::optional<Failure> failOnRecord;
    std::optional<Failure> failOnStop;
    QByteArray bytes = QByteArrayLiteral("fLaC-fake-recording");
    QString path;
    int stops = 0;

private:
    bool m_recording = false;
};

} // namespace velmora::test
