#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

namespace velmora {

class VoicePlayer;

// The program's one voice-message player, shared by the task chat and the card chat: one
// message plays at a time, wherever its bubble is. Bubbles are named by keys the chats choose
// (a chat's prefix and the row's uid); the bubble that last started a message is the active one.
//
//   empty player              -> a click plays the message from the start
//   this bubble's, playing    -> a click pauses
//   this bubble's, paused     -> a click plays on from where the slider stands
//   another bubble's loaded   -> a click ends that one (its bubble resets) and starts this one
//
// Pressing a slider pauses the player; releasing it plays on from the released position (the
// same bubble) or starts that bubble's message from the beginning (another). A message that
// ends resets its bubble (the slider keeps its place). Starting a recording or showing another
// task or card calls stop().
//
// Thread: GUI thread.
class VoicePlayback : public QObject
{
    Q_OBJECT

public:
    // `player` is owned from now on.
    explicit VoicePlayback(VoicePlayer *player, QObject *parent = nullptr);
    ~VoicePlayback() override;

    // The instance App installs; null before.
    static VoicePlayback *shared();
    static void setShared(VoicePlayback *instance);

    void toggle(const QString &key, const QString &path);
    void pressSlider(const QString &key);
    void releaseSlider(const QString &key, const QString &path, double seconds);
    // Ends any playback and resets its bubble.
    void stop();

    QString activeKey() const { return m_activeKey; }
    bool isLoaded(const QString &key) const;
    bool isPlaying(const QString &key) const;
    bool cannotPlay(const QString &key) const { return m_cannotPlay.contains(key); }
    double position(const QString &key) const; // seconds
    double duration(const QString &key) const; // seconds
    double sliderValue(const QString &key) const; // seconds

    VoicePlayer &player() { return *m_player; }

Q_SIGNALS:
    // The bubble `key` should show its playback state anew.
    void changed(const QString &key);

private:
    void startNew(const QString &key, const QString &path);
    void finishActive();
    void tick();

    VoicePlayer *m_player; // owned (child)
    QString m_activeKey; // the bubble that last started playback (never cleared)
    QString m_loadedKey; // the bubble whose message is in the player; empty: player empty
    QHash<QString, double> m_slider; // where each bubble's knob stands
    QHash<QString, double> m_durations;
    QSet<QString> m_cannotPlay;
    QTimer m_timer;
};

} // namespace velmora
