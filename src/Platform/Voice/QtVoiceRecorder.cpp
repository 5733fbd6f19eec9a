#include "Platform/Voice/QtVoiceRecorder.h"

#include "Core/Log/Log.h"
#include "Platform/Voice/OggFlac.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace velmora {

namespace {

constexpr int kSampleRate = 44100;

QMediaFormat flacFormat(QMediaFormat::FileFormat container)
{
    QMediaFormat format(container);
    format.setAudioCodec(QMediaFormat::AudioCodec::FLAC);
    return format;
}

} // namespace

QtVoiceRecorder::QtVoiceRecorder(QObject *parent)
    : VoiceRecorder(parent)
{ }

QtVoiceRecorder::~QtVoiceRecorder()
{
    if (m_recorder)
        m_recorder->stop();
    if (!m_sidePath.isEmpty())
        QFile::remove(m_sidePath);
}

std::optional<QMediaFormat::FileFormat> QtVoiceRecorder::flacContainer()
{
    for (QMediaFormat::FileFormat container :
        { QMediaFormat::FLAC, QMediaFormat::Ogg }) {
        if (flacFormat(container).isSupported(QMediaFormat::Encode))
            return container;
    }
    return std::nullopt;
}

std::optional<VoiceRecorder::Failure> QtVoiceRecorder::unavailable()
{
    if (QMediaDevices::audioInputs().isEmpty())
        return Failure::NoMicrophone;
    if (!flacContainer())
        return Failure::NoEncoder;
    return std::nullopt;
}

void QtVoiceRecorder::failLater(Failure failure, const QString &detail)
{
    QTimer::singleShot(0, this, [this, failure, detail] { Q_EMIT failed(failure, detail); });
}

bool QtVoiceRecorder::record(const QString &path)
{
    if (m_recording || m_stopping)
        return false;
    if (const std::optional<Failure> why = unavailable()) {
        failLater(*why,
            *why == Failure::NoMicrophone ? QStringLiteral("no audio input device")
                                          : QStringLiteral("no FLAC encoder (GStreamer plug-ins)"));
        return false;
    }
    const QMediaFormat::FileFormat container = *flacContainer();
    m_path = path;
    m_sidePath = container == QMediaFormat::FLAC ? path : path + QStringLiteral(".part");
    QFile::remove(m_sidePath);

    m_session = std::make_unique<QMediaCaptureSession>();
    m_input = std::make_unique<QAudioInput>(QMediaDevices::defaultAudioInput());
    m_recorder = std::make_unique<QMediaRecorder>();
    m_session->setAudioInput(m_input.get());
    m_session->setRecorder(m_recorder.get());
    m_recorder->setMediaFormat(flacFormat(container));
    m_recorder->setAudioSampleRate(kSampleRate);
    m_recorder->setAudioChannelCount(1);
    m_recorder->setQuality(QMediaRecorder::HighQuality);
    m_recorder->setOutputLocation(QUrl::fromLocalFile(m_sidePath));
    connect(m_recorder.get(), &QMediaRecorder::errorOccurred, this,
        [this](QMediaRecorder::Error, const QString &text) {
            if (!m_recording && !m_stopping)
                return;
            m_recording = false;
            m_stopping = false;
            QFile::remove(m_sidePath);
            Q_EMIT failed(Failure::Device, text);
        });
    connect(m_recorder.get(), &QMediaRecorder::recorderStateChanged, this,
        [this](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::RecordingState && !m_recordingSince.isValid())
                m_recordingSince.start();
            if (state == QMediaRecorder::StoppedState && m_stopping)
                onStopped();
        });
    connect(m_recorder.get(), &QMediaRecorder::durationChanged, this,
        [this](qint64 ms) { m_lastDuration = ms; });
    // Qt names the file after its container, appending the container's ending (".ogv") to a
    // name without it: the side file is where the recorder says it writes, or it would be left
    // behind in the recordings folder and the recording taken for empty.
    connect(m_recorder.get(), &QMediaRecorder::actualLocationChanged, this,
        [this](const QUrl &location) {
            if (location.isLocalFile() && !location.toLocalFile().isEmpty())
                m_sidePath = location.toLocalFile();
        });
    m_lastDuration = 0;
    m_recordingSince.invalidate();
    m_recording = true;
    m_recorder->record();
    if (m_recorder->recorderState() == QMediaRecorder::RecordingState)
        m_recordingSince.start();
    return true;
}

qint64 QtVoiceRecorder::duration() const
{
    qint64 recorded = m_recorder ? qMax(m_recorder->duration(), m_lastDuration) : m_lastDuration;
    // GStreamer reports no time for the first seconds of a live input it already records
    // (seconds with a sound server): the time since the recorder said it records counts too, or
    // a recording of several seconds would be taken for one too short to keep.
    if (m_recording && m_recordingSince.isValid())
        recorded = qMax(recorded, m_recordingSince.elapsed());
    return recorded;
}

bool QtVoiceRecorder::isRecording() const
{
    return m_recording;
}

void QtVoiceRecorder::stop()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_stopping = true;
    m_lastDuration = duration();
    if (m_recorder->recorderState() == QMediaRecorder::StoppedState) {
        // Never got going: the backend had nothing to record from.
        onStopped();
        return;
    }
    m_recorder->stop();
}

void QtVoiceRecorder::onStopped()
{
    m_stopping = false;
    if (const QUrl actual = m_recorder->actualLocation();
        actual.isLocalFile() && !actual.toLocalFile().isEmpty())
        m_sidePath = actual.toLocalFile();
    // From here on the side file is the caller's recording, or gone: this recorder's end no
    // longer removes it.
    const QString sidePath = std::exchange(m_sidePath, QString());
    QFile side(sidePath);
    if (!side.open(QIODevice::ReadOnly) || side.size() == 0) {
        QFile::remove(sidePath);
        Q_EMIT failed(Failure::NotWritten, QStringLiteral("the recorder wrote nothing"));
        return;
    }
    if (sidePath == m_path) {
        Q_EMIT finished(m_path);
        return;
    }
    const QByteArray bytes = side.readAll();
    side.close();
    QString why;
    std::optional<QByteArray> flac = OggFlac::isNativeFlac(bytes) ? std::optional(bytes)
                                                                  : OggFlac::toNativeFlac(bytes, &why);
    if (!flac) {
        QFile::remove(sidePath);
        Q_EMIT failed(Failure::NotWritten, QStringLiteral("unreadable recording: ") + why);
        return;
    }
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(*flac) != flac->size() || !out.commit()) {
        // The side file stays: it holds the user's recording.
        Q_EMIT failed(Failure::NotWritten, QStringLiteral("cannot write ") + m_path);
        return;
    }
    QFile::remove(sidePath);
    Q_EMIT finished(m_path);
}

} // namespace velmora
