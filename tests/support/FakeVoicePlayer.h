#pragma once

#include "Platform/Voice/VoicePlayer.h"

#include <QStringList>

namespace velmora::test {

// A player without sound: it "plays" whatever file exists, with the duration the test sets, and
// moves only when the test says (`advanceTo`, `finish`, `fail`). Every call is recorded.
class FakeVoicePlayer : public VoicePlayer
{
    Q_OBJECT

public:
    using VoicePlayer::VoicePlayer;

    bool play(const QString &path) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return durationMs; }
    bool isPlaying() const override { return m_playing; }
    QString path() const override { return m_path; }

    void advanceTo(qint64 ms) { m_position = ms; }
    void finish();
    void fail();

    qint64 durationMs = 5000;
    // "play a.flac", "pause", "resume", "stop", "seek 1200".
    QStringList calls;

private:
    QString m_path;
    qint64 m_position = 0;
    bool m_playing = false;
};

} // namespace velmora::test
