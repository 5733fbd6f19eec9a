/*
 * Keeps one voice player shared by every chat bubble, with m_loadedKey saying which bubble's
 * message it holds (empty means none). toggle, the slider calls and stop choose which message is
 * loaded. The player's finished, failed and durationChanged signals end that message or record
 * facts about it. While playing, a timer copies position and duration into per-key tables, so
 * bubbles can read sliderValue and duration even when their message is not loaded. Each change
 * emits changed with the affected key.
 */
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include "Core/Log/Log.h"
#include "Platform/Voice/VoicePlayer.h"

#include <QFileInfo>

namespace velmora {

namespace {

// Ten ticks a second, so the slider moves in steps of at most a tenth of a second.
constexpr int kTickMs = 100;

// A QPointer, so it reads null once the installed instance is destroyed; the destructor also
// clears it explicitly.
QPointer<VoicePlayback> &sharedInstance()
{
    static QPointer<VoicePlayback> instance;
    return instance;
}

} // namespace

VoicePlayback::VoicePlayback(VoicePlayer *player, QObject *parent)
    : QObject(parent)
    , m_player(player)
{
    m_player->setParent(this);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &VoicePlayback::tick);
    connect(m_player, &VoicePlayer::finished, this, [this] { finishActive(); });
    // A failure while nothing is loaded is ignored; otherwise the bubble is marked unplayable and
    // reset.
    connect(m_player, &VoicePlayer::failed, this, [this](const QString &detail) {
        if (m_loadedKey.isEmpty())
            return;
        VLOG_I(QStringLiteral("a voice message cannot be played: ") + detail);
        m_cannotPlay.insert(m_loadedKey);
        finishActive();
    });
    connect(m_player, &VoicePlayer::durationChanged, this, [this](qint64 ms) {
        if (m_loadedKey.isEmpty())
            return;
        // Stored per key in seconds (4250 ms becomes 4.25), so a bubble keeps its length after the
        // player moves on.
        m_durations.insert(m_loadedKey, ms / 1000.0);
        Q_EMIT changed(m_loadedKey);
    });
}

VoicePlayback::~VoicePlayback()
{
    if (sharedInstance() == this)
        sharedInstance() = nullptr;
}

VoicePlayback *VoicePlayback::shared()
{
    return sharedInstance();
}

void VoicePlayback::setShared(VoicePlayback *instance)
{
    sharedInstance() = instance;
}

bool VoicePlayback::isLoaded(const QString &key) const
{
    return !key.isEmpty() && m_loadedKey == key;
}

bool VoicePlayback::isPlaying(const QString &key) const
{
    return isLoaded(key) && m_player->isPlaying();
}

double VoicePlayback::position(const QString &key) const
{
    return isLoaded(key) ? m_player->position() / 1000.0 : 0.0;
}

double VoicePlayback::duration(const QString &key) const
{
    return m_durations.value(key, 0.0);
}

double VoicePlayback::sliderValue(const QString &key) const
{
    return m_slider.value(key, 0.0);
}

void VoicePlayback::toggle(const QString &key, const QString &path)
{
    if (m_loadedKey.isEmpty()) {
        startNew(key, path);
        return;
    }
    if (m_loadedKey == key) {
        if (m_player->isPlaying()) {
            m_player->pause();
            m_timer.stop();
        } else {
            m_player->resume();
            // Seeks to the slider's place after resuming: a knob left at 12.5 s resumes at 12500
            // ms.
            m_player->setPosition(qint64(m_slider.value(key) * 1000));
            m_timer.start();
        }
        Q_EMIT changed(key);
        return;
    }
    finishActive();
    startNew(key, path);
}

void VoicePlayback::startNew(const QString &key, const QString &path)
{
    // A missing file changes nothing here, so the player stays empty.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    m_activeKey = key;
    m_cannotPlay.remove(key);
    m_slider.insert(key, 0);
    // Loaded before the player starts: it may tell the duration while starting.
    m_loadedKey = key;
    if (!m_player->play(path)) {
        m_loadedKey.clear();
        m_cannotPlay.insert(key);
        Q_EMIT changed(key);
        return;
    }
    m_timer.start();
    Q_EMIT changed(key);
}

void VoicePlayback::finishActive()
{
    const QString key = m_loadedKey;
    m_timer.stop();
    m_loadedKey.clear();
    m_player->stop();
    if (!key.isEmpty())
        Q_EMIT changed(key);
}

void VoicePlayback::stop()
{
    finishActive();
}

void VoicePlayback::pressSlider(const QString &key)
{
    Q_UNUSED(key);
    // Silent while the knob is dragged, whichever bubble's slider it is.
    if (!m_loadedKey.isEmpty() && m_player->isPlaying()) {
        m_player->pause();
        m_timer.stop();
        Q_EMIT changed(m_loadedKey);
    }
}

void VoicePlayback::releaseSlider(const QString &key, const QString &path, double seconds)
{
    // The released place is what toggle resumes from; for a bubble not loaded, startNew resets it
    // to 0 and the message starts over.
    m_slider.insert(key, seconds);
    if (!m_loadedKey.isEmpty()) {
        m_player->setPosition(qint64(seconds * 1000));
        m_player->pause();
    }
    toggle(key, path);
}

void VoicePlayback::tick()
{
    if (m_loadedKey.isEmpty()) {
        m_timer.stop();
        return;
    }
    // Converts milliseconds to seconds; a duration of 0 or less is not recorded, so an earlier
    // known length stays.
    m_slider.insert(m_loadedKey, m_player->position() / 1000.0);
    const qint64 duration = m_player->duration();
    if (duration > 0)
        m_durations.insert(m_loadedKey, duration / 1000.0);
    Q_EMIT changed(m_loadedKey);
}

} // namespace velmora
