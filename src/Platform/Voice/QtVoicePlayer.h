#pragma once

#include "Platform/Voice/VoicePlayer.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace velmora {

// Plays voice messages through Qt Multimedia (GStreamer): plain FLAC with the base plug-ins,
// ".m4a" (AAC) with the libav plug-in. A machine without an audio output still plays to the end,
// silently.
class QtVoicePlayer : public VoicePlayer
{
    Q_OBJECT

public:
    explicit QtVoicePlayer(QObject *parent = nullptr);
    ~QtVoicePlayer() override;

    bool play(const QString &path) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override;
    qint64 duration() const override;
    bool isPlaying() const override;
    QString path() const override;

private:
    void ensurePlayer();

    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    QString m_path;
};

} // namespace velmora
