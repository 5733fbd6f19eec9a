/*
 * Fakes playback for tests: each transport call is logged in `calls` and then changes only the
 * fake's own state, while the end signals come only from `finish` and `fail`, so the test sets the
 * timeline by hand.
 */
#include "support/FakeVoicePlayer.h"

#include <QFileInfo>

namespace velmora::test {

bool FakeVoicePlayer::play(const QString &path)
{
    // The call is logged before the file check, so a refused play of a missing file still shows up
    // in `calls`.
    calls << QStringLiteral("play ") + QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        return false;
    m_path = path;
    m_position = 0;
    m_playing = true;
    Q_EMIT durationChanged(durationMs);
    return true;
}

void FakeVoicePlayer::pause()
{
    calls << QStringLiteral("pause");
    m_playing = false;
}

void FakeVoicePlayer::resume()
{
    calls << QStringLiteral("resume");
    // After stop() the path is empty, so a resume that follows a stop is logged but leaves the
    // player stopped.
    if (!m_path.isEmpty())
        m_playing = true;
}

void FakeVoicePlayer::stop()
{
    calls << QStringLiteral("stop");
    m_path.clear();
    m_playing = false;
    m_position = 0;
}

void FakeVoicePlayer::setPosition(qint64 ms)
{
    calls << QStringLiteral("seek %1").arg(ms);
    m_position = ms;
}

void FakeVoicePlayer::finish()
{
    m_playing = false;
    m_position = durationMs;
    Q_EMIT finished();
}

void FakeVoicePlayer::fail()
{
    m_playing = false;
    Q_EMIT failed(QStringLiteral("fake: not audio"));
}

} // namespace velmora::test
