// Recordings as other clients play them: Ogg-wrapped FLAC turned into a plain FLAC file, and a
// real recording through Qt Multimedia where this machine can make one.

#include "Platform/Voice/OggFlac.h"
#include "Platform/Voice/QtVoiceRecorder.h"

#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// One Ogg page holding whole packets (each shorter than 255 bytes), CRC left 0: the reader
// relies on the page structure, not the checksum.
QByteArray page(const QList<QByteArray> &packets, quint32 serial, quint8 flags = 0)
{
    QByteArray out = QByteArrayLiteral("OggS");
    out.append(char(0)).append(char(flags));
    out.append(QByteArray(8, '\0'));
    for (int i = 0; i < 4; ++i)
        out.append(char((serial >> (8 * i)) & 0xFF));
    out.append(QByteArray(4, '\0')).append(QByteArray(4, '\0'));
    QByteArray table;
    QByteArray body;
    for (const QByteArray &p : packets) {
        qsizetype left = p.size();
        while (left >= 255) {
            table.append(char(255));
            left -= 255;
        }
        table.append(char(left));
        body.append(p);
    }
    out.append(char(table.size()));
    out.append(table);
    out.append(body);
    return out;
}

QByteArray streamInfoBlock(bool last)
{
    QByteArray block;
    block.append(char(last ? 0x80 : 0x00)); // STREAMINFO
    block.append(char(0)).append(char(0)).append(char(34));
    block.append(QByteArray(34, '\x11'));
    return block;
}

} // namespace

TEST(OggFlac, UnwrapsToAPlainFlacFileWithTheLastBlockMarked)
{
    QByteArray first = QByteArrayLiteral("\x7f" "FLAC");
    first.append(char(1)).append(char(0)).append(char(0)).append(char(1));
    first.append(QByteArrayLiteral("fLaC"));
    first.append(streamInfoBlock(false));
    QByteArray comment;
    comment.append(char(0x84)).append(char(0)).append(char(0)).append(char(4)).append("abcd");
    const QByteArray frameA = QByteArray("\xff\xf8", 2) + QByteArray(300, 'a'); // spans segments
    const QByteArray frameB = QByteArray("\xff\xf8", 2) + QByteArray(10, 'b');
    const QByteArray other = QByteArray("\x01vorbis", 7);
    const QByteArray ogg = page({ first }, 7, 0x02) + page({ other }, 9, 0x02) + page({ comment }, 7)
        + page({ frameA, frameB }, 7, 0x04);

    QString error;
    const std::optional<QByteArray> flac = OggFlac::toNativeFlac(ogg, &error);
    ASSERT_TRUE(flac) << error.toStdString();
    EXPECT_TRUE(OggFlac::isNativeFlac(*flac));
    QByteArray expected = QByteArrayLiteral("fLaC") + streamInfoBlock(false);
    QByteArray lastComment = comment;
    lastComment[0] = char(0x84); // VORBIS_COMMENT, last block
    expected += lastComment + frameA + frameB;
    EXPECT_EQ(*flac, expected) << "another stream's packets are left out";

    struct Broken
    {
        const char *name;
        QByteArray bytes;
    };
    for (const Broken &b : { Broken { "not Ogg", QByteArrayLiteral("fLaC....") },
             Broken { "truncated page", ogg.left(ogg.size() - 5) },
             Broken { "another codec", page({ other }, 3) },
             Broken { "no frame", page({ first }, 7) } }) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(OggFlac::toNativeFlac(b.bytes, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(QtVoiceRecorder, RecordsAPlainFlacFileWhereTheMachineCan)
{
    if (const std::optional<VoiceRecorder::Failure> why = QtVoiceRecorder::unavailable()) {
        // The recorder must then say so at once, not wait for a file that never comes.
        QtVoiceRecorder recorder;
        QSignalSpy failed(&recorder, &VoiceRecorder::failed);
        test::TempDir dir;
        EXPECT_FALSE(recorder.record(dir.filePath(QStringLiteral("a.flac"))));
        ASSERT_TRUE(failed.wait(5000));
        EXPECT_EQ(failed.first().first().value<VoiceRecorder::Failure>(), *why);
        GTEST_SKIP() << (*why == VoiceRecorder::Failure::NoMicrophone
                ? "this machine has no audio input device, so nothing can be recorded"
                : "Qt Multimedia offers no FLAC encoder here (GStreamer plug-ins missing)");
    }
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("A.flac"));
    auto recorder = std::make_unique<QtVoiceRecorder>();
    QSignalSpy finished(recorder.get(), &VoiceRecorder::finished);
    QSignalSpy failed(recorder.get(), &VoiceRecorder::failed);
    ASSERT_TRUE(recorder->record(path));
    ASSERT_TRUE(test::waitUntil([&] { return recorder->duration() >= 1500 || !failed.isEmpty(); }, 15000));
    recorder->stop();
    ASSERT_TRUE(test::waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 15000));
    // Whatever the recorder wrote on the way (Qt names its file after the container) is gone,
    // also once the recorder is: the folder holds the recording, or nothing.
    recorder.reset();
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    if (!failed.isEmpty()) {
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        GTEST_SKIP() << "the audio input gave nothing to record: "
                     << failed.first().at(1).toString().toStdString();
    }
    EXPECT_EQ(left, QStringList { QStringLiteral("A.flac") });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(OggFlac::isNativeFlac(file.read(4)));
}
