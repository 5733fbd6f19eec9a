/*
 * Tests QtSoundPlayer with WAV files generated into temporary folders and with the program's
 * shipped sounds folder. toneWav builds valid audio in memory, while two recorders capture Qt's
 * own messages and the project log, so a test can demand near silence. The playback test stays
 * first because Qt's audio layer complains only on its first use. The lookup test shows that
 * soundPath rejects names that leave the folder, reach into a subfolder, or point at hidden files
 * or directories. The last test loads the shipped task-done sound through QSoundEffect.
 */
#include "Platform/Sound/QtSoundPlayer.h"

#include "Core/Log/Log.h"
#include "Core/Sound/SDSoundManager.h"
#include "support/EventLoop.h"
#include "support/SourcePath.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

using namespace velmora;
using velmora::test::TempDir;

namespace {

// A valid 16-bit mono PCM WAV file of `ms` milliseconds of a quiet tone.
QByteArray toneWav(int ms)
{
    constexpr int rate = 8000;
    // At 8000 samples a second, 50 ms gives 8000 * 50 / 1000 = 400 frames, which is 800 bytes of
    // samples.
    const int frames = rate * ms / 1000;
    QByteArray samples;
    for (int i = 0; i < frames; ++i) {
        // A 440 Hz sine with a peak of 1000, stored little-endian as WAV requires.
        const qint16 v = qToLittleEndian<qint16>(
            static_cast<qint16>(1000 * std::sin(2 * M_PI * 440.0 * i / rate)));
        samples.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 4);
    };
    const auto u16 = [&wav](quint16 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 2);
    };
    wav.append("RIFF");
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
    // data chunk header (8) make 36, plus the samples.
    u32(36 + samples.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Byte rate is rate times 2 bytes per mono 16-bit frame (16000), then a block alignment of 2
    // and 16 bits per sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    // For the 50 ms tone this is 800.
    u32(samples.size());
    return wav + samples;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // True only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Qt messages of warning level and above, recorded while the guard lives.
class QtWarningRecorder
{
public:
    // The previous handler is not called while this one is installed, so recorded messages are
    // swallowed. The static list is never cleared, so warnings() returns everything recorded in
    // this process.
    QtWarningRecorder() { s_previous = qInstallMessageHandler(&record); }
    ~QtWarningRecorder() { qInstallMessageHandler(s_previous); }
    static QStringList warnings()
    {
        std::lock_guard lock(s_mutex);
        return s_warnings;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Debug and info messages are dropped; warning, critical and fatal ones are kept.
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        std::lock_guard lock(s_mutex);
        s_warnings.append(message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_warnings;
};

// Our own log entries, recorded while the guard lives.
class LogRecorder
{
public:
    LogRecorder()
    {
        m_id = Log::addObserver([this](const Log::Entry &entry) {
            std::lock_guard lock(m_mutex);
            // Every level is kept; count filters them later.
            m_entries.push_back(entry.level);
        });
    }
    ~LogRecorder() { Log::removeObserver(m_id); }
    // Takes a plain function pointer, so callers pass lambdas that capture nothing.
    int count(bool (*matches)(Log::Level)) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), matches));
    }

private:
    int m_id = 0;
    mutable std::mutex m_mutex;
    std::vector<Log::Level> m_entries;
};

QString shippedSoundsFolder()
{
    // Resolved from this source file's folder, three levels up and into resources/Sounds, so it
    // does not depend on the working directory.
    return QDir(velmora::test::sourceDir(__FILE__))
        .absoluteFilePath(QStringLiteral("../../../resources/Sounds"));
}

} // namespace

// First in this file: Qt's audio layer complains only on its first use in a process.
TEST(QtSoundPlayer, PlaysQuietlyWhateverTheAudioOutput)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("chime.wav")), toneWav(50)));
    // Both recorders exist before the player is created, so messages from its construction are
    // caught too.
    QtWarningRecorder qtWarnings;
    LogRecorder log;

    QtSoundPlayer player(dir.path());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(player.play(QStringLiteral("chime")));
        // A 50 ms tone ends well within the deadline, with or without a device.
        EXPECT_TRUE(test::waitUntil([&player] { return !player.isPlaying(); }));
    }

    // Without audio output one info line says so; with one, the tone plays and nothing is said.
    EXPECT_EQ(log.count([](Log::Level l) { return l >= Log::Level::Warning; }), 0);
    // At most one info line in total across all three plays.
    EXPECT_LE(log.count([](Log::Level l) { return l == Log::Level::Info; }), 1);
    EXPECT_TRUE(QtWarningRecorder::warnings().isEmpty())
        << QtWarningRecorder::warnings().join(QLatin1Char('\n')).toStdString();
}

TEST(QtSoundPlayer, FindsOnlySoundsInsideItsFolder)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Sounds/sub")));
    const QByteArray wav = toneWav(20);
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Sounds/task done.wav")), wav));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Sounds/sub/inner.wav")), wav));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Sounds/.hidden.wav")), wav));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("outside.wav")), wav));
    // A directory named like a sound file, which soundPath must not accept.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Sounds/folder.wav")));

    struct Row
    {
        const char *name;
        QString sound;
        bool found;
    };
    const Row rows[] = {
        { "shipped sound", QStringLiteral("task done"), true },
        { "not shipped", QStringLiteral("task started"), false },
        { "empty name", QString(), false },
        { "climbs out of the folder", QStringLiteral("../outside"), false },
        { "reaches into a subfolder", QStringLiteral("sub/inner"), false },
        { "backslash separator", QStringLiteral("sub\\inner"), false },
        { "hidden file", QStringLiteral(".hidden"), false },
        { "a folder, not a file", QStringLiteral("folder"), false },
    };
    QtSoundPlayer player(dir.filePath(QStringLiteral("Sounds")));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // An empty path means not found; names are given without the extension, so "task done"
        // finds "task done.wav".
        EXPECT_EQ(!player.soundPath(row.sound).isEmpty(), row.found);
        if (!row.found) {
            EXPECT_FALSE(player.play(row.sound));
            EXPECT_FALSE(player.isPlaying());
        }
    }
}

TEST(QtSoundPlayer, ShippedTaskDoneSoundLoads)
{
    const QtSoundPlayer player(shippedSoundsFolder());
    const QString path = player.soundPath(SDSoundManager::kTaskDoneSound);
    ASSERT_FALSE(path.isEmpty()) << shippedSoundsFolder().toStdString();

    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(path));
    // Loading is asynchronous. Waiting for either final status and then requiring Ready tells a
    // slow load apart from a broken file.
    ASSERT_TRUE(test::waitUntil([&effect] {
        return effect.status() == QSoundEffect::Ready || effect.status() == QSoundEffect::Error;
    }));
    EXPECT_EQ(effect.status(), QSoundEffect::Ready);
}
