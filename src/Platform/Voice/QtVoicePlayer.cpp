/*
 * Wraps one QMediaPlayer and one QAudioOutput, made at the first play, behind the VoicePlayer
 * calls, and forwards duration, end and error reports as signals. m_path names the file being
 * played; it is empty before the first play and after stop, and end and error reports are
 * forwarded only while it is set. Before the first play, every call but play does nothing or
 * returns zero.
 */
#include "Platform/Voice/QtVoicePlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace velmora {

QtVoicePlayer::QtVoicePlayer(QObject *parent)
    : VoicePlayer(parent)
{ }

QtVoicePlayer::~QtVoicePlayer()
{
    // m_player is declared after m_output, so it is destroyed first and never outlives the output
    // it plays to.
    if (m_player)
        m_player->stop();
}

void QtVoicePlayer::ensurePlayer()
{
    if (m_player)
        return;
    // Made at the first message, so a start-up never waits on the audio system.
    m_output = std::make_unique<QAudioOutput>();
    m_player = std::make_unique<QMediaPlayer>();
    m_player->setAudioOutput(m_output.get());
    connect(m_player.get(), &QMediaPlayer::durationChanged, this,
        [this](qint64 ms) { Q_EMIT durationChanged(ms); });
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this,
        [this](QMediaPlayer::MediaStatus status) {
            // stop clears m_path before clearing the source, so the status changes that stop
            // itself causes emit neither finished nor failed.
            if (m_path.isEmpty())
                return;
            if (status == QMediaPlayer::EndOfMedia)
                Q_EMIT finished();
            else if (status == QMediaPlayer::InvalidMedia)
                Q_EMIT failed(QStringLiteral("not playable audio"));
        });
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this,
        [this](QMediaPlayer::Error error, const QString &text) {
            if (error != QMediaPlayer::NoError && !m_path.isEmpty())
                Q_EMIT failed(text);
        });
}

bool QtVoicePlayer::play(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    ensurePlayer();
    // m_path is set before the new source, so reports about the new file already pass the checks
    // above.
    m_path = path;
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
    return true;
}

void QtVoicePlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void QtVoicePlayer::resume()
{
    // After stop there is no source and no path, so resume does nothing.
    if (m_player && !m_path.isEmpty())
        m_player->play();
}

void QtVoicePlayer::stop()
{
    if (!m_player)
        return;
    m_path.clear();
    m_player->stop();
    m_player->setSource(QUrl());
}

void QtVoicePlayer::setPosition(qint64 ms)
{
    if (m_player)
        m_player->setPosition(ms);
}

qint64 QtVoicePlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 QtVoicePlayer::duration() const
{
    return m_player ? m_player->duration() : 0;
}

bool QtVoicePlayer::isPlaying() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

QString QtVoicePlayer::path() const
{
    return m_path;
}

} // namespace velmora
