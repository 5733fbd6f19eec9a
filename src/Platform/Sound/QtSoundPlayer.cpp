#include "Platform/Sound/QtSoundPlayer.h"

#include "Core/Log/Log.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <atomic>
#include <cstdio>

namespace velmora {

namespace {

std::atomic<QtMessageHandler> g_forwardTo { nullptr };

// Qt's audio layer warns, without a logging category, when it finds no sound server. On a
// machine without audio that is the expected state, reported once by us at info level.
void dropSoundServerWarnings(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("PulseAudioService:")))
        return;
    if (QtMessageHandler forward = g_forwardTo.load()) {
        forward(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// The audio outputs, asked with the sound-server warnings muted. The first call connects to
// the sound server synchronously; later calls read Qt's cached list.
QList<QAudioDevice> audioOutputsQuietly()
{
    g_forwardTo.store(qInstallMessageHandler(dropSoundServerWarnings));
    QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    qInstallMessageHandler(g_forwardTo.exchange(nullptr));
    return outputs;
}

} // namespace

QtSoundPlayer::QtSoundPlayer(QString soundsFolder, QObject *parent)
    : QObject(parent)
    , m_soundsFolder(std::move(soundsFolder))
{ }

QtSoundPlayer::~QtSoundPlayer() = default;

bool QtSoundPlayer::isPlaying() const
{
    for (const QSoundEffect *effect : m_effects) {
        if (effect->isPlaying())
            return true;
    }
    return false;
}

QString QtSoundPlayer::soundPath(const QString &name) const
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.startsWith(QLatin1Char('.')))
        return {};
    const QString path = m_soundsFolder + QLatin1Char('/') + name + QStringLiteral(".wav");
    return QFileInfo(path).isFile() ? path : QString();
}

bool QtSoundPlayer::play(const QString &name)
{
    const QString path = soundPath(name);
    if (path.isEmpty())
        return false;
    if (!hasAudioOutput())
        return true;

    QSoundEffect *&effect = m_effects[name];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(path));
    }
    // Follow the output the user picked since the last sound (headphones plugged in...).
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (effect->audioDevice() != output)
        effect->setAudioDevice(output);
    // A sound still loading starts once loaded.
    effect->play();
    return true;
}

bool QtSoundPlayer::hasAudioOutput()
{
    if (!audioOutputsQuietly().isEmpty())
        return true;
    if (!m_noOutputReported) {
        m_noOutputReported = true;
        VLOG_I(QStringLiteral("no audio output: sounds are not played"));
    }
    return false;
}

} // namespace velmora
