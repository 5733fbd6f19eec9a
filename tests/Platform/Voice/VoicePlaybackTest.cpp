// The voice messages other clients record (".m4a", AAC in an MPEG-4 file) play through the
// program's player to their end, as the ones recorded here do: the machine has the decoder
// (Debian's gstreamer1.0-libav, which scripts/install-deps.sh installs).

#include "Platform/Voice/QtVoicePlayer.h"

#include "support/TempDir.h"

#include <QFile>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

QByteArray be32(quint32 v)
{
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

QByteArray be16(quint16 v)
{
    QByteArray out(2, '\0');
    qToBigEndian(v, out.data());
    return out;
}

QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray fullBox(const char *type, quint32 flags, const QByteArray &payload)
{
    return box(type, be32(flags) + payload);
}

QByteArray descriptor(char tag, const QByteArray &payload)
{
    return QByteArray(1, tag) + QByteArray(1, char(payload.size())) + payload;
}

// About a second of silence as an iPhone records a voice memo: AAC-LC, mono, 44.1 kHz, in an
// MPEG-4 audio file (one chunk of 43 silent frames of 1024 samples).
QByteArray silentM4a()
{
    constexpr quint32 kRate = 44100;
    constexpr quint32 kFrames = 43;
    constexpr quint32 kDuration = kFrames * 1024;
    // A raw AAC-LC frame of one channel with no spectral data, then the end element.
    const QByteArray frame = QByteArray::fromHex("01402007");
    QByteArray matrix;
    for (quint32 v : { 0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u })
        matrix += be32(v);
    const QByteArray ftyp = box("ftyp", QByteArray("M4A ") + be32(0) + QByteArray("M4A isommp42"));
    const QByteArray mvhd = fullBox("mvhd", 0,
        be32(0) + be32(0) + be32(kRate) + be32(kDuration) + be32(0x10000) + be16(0x100)
            + QByteArray(10, '\0') + matrix + QByteArray(24, '\0') + be32(2));
    const QByteArray tkhd = fullBox("tkhd", 7,
        be32(0) + be32(0) + be32(1) + be32(0) + be32(kDuration) + QByteArray(8, '\0') + be16(0)
            + be16(0) + be16(0x100) + be16(0) + matrix + be32(0) + be32(0));
    const QByteArray mdhd = fullBox(
        "mdhd", 0, be32(0) + be32(0) + be32(kRate) + be32(kDuration) + be16(0x55c4) + be16(0));
    const QByteArray hdlr = fullBox(
        "hdlr", 0, be32(0) + QByteArray("soun") + QByteArray(12, '\0') + QByteArray("Sound", 6));
    const QByteArray smhd = fullBox("smhd", 0, be16(0) + be16(0));
    const QByteArray dinf = box("dinf", fullBox("dref", 0, be32(1) + fullBox("url ", 1, {})));
    // Audio object type 2 (LC), 44.1 kHz (index 4), one channel.
    const QByteArray config = QByteArray::fromHex("1208");
    const QByteArray decoder = descriptor(
        4, QByteArray::fromHex("4015000000") + be32(64000) + be32(64000) + descriptor(5, config));
    const QByteArray esds = fullBox(
        "esds", 0, descriptor(3, be16(1) + QByteArray(1, '\0') + decoder + descriptor(6, "\x02")));
    const QByteArray mp4a = box("mp4a",
        QByteArray(6, '\0') + be16(1) + QByteArray(8, '\0') + be16(1) + be16(16) + be16(0) + be16(0)
            + be32(kRate << 16) + esds);
    QByteArray sizes;
    for (quint32 i = 0; i < kFrames; ++i)
        sizes += be32(quint32(frame.size()));
    const QByteArray tables = fullBox("stsd", 0, be32(1) + mp4a)
        + fullBox("stts", 0, be32(1) + be32(kFrames) + be32(1024))
        + fullBox("stsc", 0, be32(1) + be32(1) + be32(kFrames) + be32(1))
        + fullBox("stsz", 0, be32(0) + be32(kFrames) + sizes);
    const auto moov = [&](quint32 dataOffset) {
        const QByteArray stbl
            = box("stbl", tables + fullBox("stco", 0, be32(1) + be32(dataOffset)));
        const QByteArray mdia = box("mdia", mdhd + hdlr + box("minf", smhd + dinf + stbl));
        return box("moov", mvhd + box("trak", tkhd + mdia));
    };
    const quint32 offset = quint32(ftyp.size() + moov(0).size() + 8);
    return ftyp + moov(offset) + box("mdat", frame.repeated(int(kFrames)));
}

TEST(VoicePlayback, AVoiceMessageRecordedAsM4aPlaysToItsEnd)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("6F1E0C2A-memo.m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(silentM4a());
    file.close();

    QtVoicePlayer player;
    QSignalSpy finished(&player, &VoicePlayer::finished);
    QSignalSpy failed(&player, &VoicePlayer::failed);
    ASSERT_TRUE(player.play(path));
    // The deadline only catches a hang: the message lasts about a second.
    ASSERT_TRUE(finished.wait(30000) || !finished.isEmpty())
        << (failed.isEmpty() ? std::string("no end")
                             : failed.front().front().toString().toStdString());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_NEAR(double(player.duration()), 1000.0, 50.0);
}

} // namespace
} // namespace velmora::test
