/*
 * Fakes recording: `record` stores the target and either starts or refuses, and `stop` writes
 * `bytes` to that target. Every outcome is signalled through a zero-delay timer, so listeners hear
 * of it only after the call returns and the event loop turns.
 */
#include "support/FakeVoiceRecorder.h"

#include <QFile>
#include <QTimer>

namespace velmora::test {

bool FakeVoiceRecorder::record(const QString &target)
{
    path = target;
    if (failOnRecord) {
        const Failure failure = *failOnRecord;
        QTimer::singleShot(0, this, [this, failure] { Q_EMIT failed(failure, QStringLiteral("fake")); });
        return false;
    }
    m_recording = true;
    return true;
}

void FakeVoiceRecorder::stop()
{
    // A stop while not recording is ignored and not counted in `stops`.
    if (!m_recording)
        return;
    m_recording = false;
    ++stops;
    if (failOnStop) {
        const Failure failure = *failOnStop;
        QTimer::singleShot(0, this, [this, failure] { Q_EMIT failed(failure, QStringLiteral("fake")); });
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    file.close();
    QTimer::singleShot(0, this, [this] { Q_EMIT finished(path); });
}

} // namespace velmora::test
