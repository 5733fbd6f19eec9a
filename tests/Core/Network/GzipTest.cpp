/*
 * Tests one-shot compression and inflation with Gzip, and the streaming GzipInflater that writes
 * inflated bytes to a QIODevice. The helpers make seeded random bytes that barely compress and
 * repetitive JSON-like text that compresses well. gzipped() wraps Gzip::compress and records a
 * non-fatal failure when it reports an error. The tests check the gzip header and trailer bytes,
 * that the system gzip program can read the output, that zlib framing and concatenated members are
 * accepted, that bad or oversized input fails as a Parse error, and that the inflater works across
 * chunk sizes and stays failed once broken.
 */
#include "Core/Network/Gzip.h"
#include "Core/Network/GzipInflater.h"

#include "support/TempDir.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A fixed seed gives the same bytes on every run. Bytes spread evenly over 0..255 leave deflate
// little to shrink.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}

// Appends numbered records until the buffer reaches at least size bytes, then cuts it to exactly
// size. The cut may split the last record, which none of the tests mind.
QByteArray compressible(qsizetype size)
{
    QByteArray data;
    data.reserve(size);
    for (int i = 0; data.size() < size; ++i)
        data += QByteArray(R"({"UID":"T)") + QByteArray::number(i)
            + R"(","Name":"task","usn":"7"},)";
    data.truncate(size);
    return data;
}

// On failure it returns an empty array so the test goes on; the caller's size or content checks
// then fail as well.
QByteArray gzipped(const QByteArray &data)
{
    auto compressed = Gzip::compress(data);
    EXPECT_TRUE(compressed.ok());
    return compressed.ok() ? *compressed : QByteArray();
}

// The uchar casts keep bytes above 0x7f from sign-extending into the high bits. For example, bytes
// 00 00 20 00 read as 0x00200000, which is 2097152 (2 MiB).
quint32 littleEndian32(const QByteArray &bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8
        | quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
}

struct RoundTripCase
{
    const char *name;
    QByteArray data;
};

} // namespace

TEST(Gzip, RoundTripsAndWritesGzipFraming)
{
    // Even the empty case must produce a complete member whose trailer ISIZE is 0.
    const RoundTripCase cases[] = {
        { "empty", QByteArray() },
        { "one byte", QByteArray("x") },
        { "utf-8 json", QStringLiteral(R"({"Name":"Zürich — 東京","usn_name":"3"})").toUtf8() },
        { "random 300 KiB", randomBytes(300 * 1024, 7) },
        { "compressible 2 MiB", compressible(2 * 1024 * 1024) },
    };
    for (const RoundTripCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QByteArray compressed = gzipped(row.data);
        ASSERT_GE(compressed.size(), 18); // 10-byte header + deflate data + 8-byte trailer
        EXPECT_EQ(uchar(compressed[0]), 0x1f);
        EXPECT_EQ(uchar(compressed[1]), 0x8b);
        EXPECT_EQ(uchar(compressed[2]), 8); // deflate
        // XFL sits at offset 8 of the 10-byte header.
        EXPECT_EQ(uchar(compressed[8]), 2); // XFL: the best compression was used
        // ISIZE, the last four bytes, is the uncompressed size.
        EXPECT_EQ(littleEndian32(compressed, compressed.size() - 4), quint32(row.data.size()));

        const auto inflated = Gzip::inflate(compressed);
        ASSERT_TRUE(inflated.ok()) << inflated.error().detail.toStdString();
        EXPECT_EQ(*inflated, row.data);
    }
}

TEST(Gzip, OutputIsReadByGunzip)
{
    // findExecutable returns an empty string when gzip is not on the PATH, so the test is skipped
    // there rather than failing.
    const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
    if (gzip.isEmpty())
        GTEST_SKIP() << "no gzip program on this machine";
    const QByteArray data = compressible(100 * 1024);
    QProcess gunzip;
    // With -dc, gzip reads the member from stdin and writes the plain bytes to stdout.
    gunzip.start(gzip, { QStringLiteral("-dc") });
    ASSERT_TRUE(gunzip.waitForStarted());
    gunzip.write(gzipped(data));
    // Without the end of input, gzip would keep waiting for more data, and waitForFinished would
    // time out.
    gunzip.closeWriteChannel();
    ASSERT_TRUE(gunzip.waitForFinished(30000));
    EXPECT_EQ(gunzip.exitCode(), 0) << gunzip.readAllStandardError().toStdString();
    EXPECT_EQ(gunzip.readAllStandardOutput(), data);
}

TEST(Gzip, InflatesZlibFramingAndConcatenatedMembers)
{
    const QByteArray a = compressible(5000);
    const QByteArray b = randomBytes(3000, 3);
    // qCompress writes a 4-byte length and then a zlib stream.
    const auto fromZlib = Gzip::inflate(qCompress(a, 9).mid(4));
    ASSERT_TRUE(fromZlib.ok());
    EXPECT_EQ(*fromZlib, a);
    // The inflate call above succeeded although isGzip is false for this input, so inflate accepts
    // zlib framing as well as gzip.
    EXPECT_FALSE(Gzip::isGzip(qCompress(a, 9).mid(4)));

    // Two members back to back must inflate to the two inputs joined in order.
    const auto both = Gzip::inflate(gzipped(a) + gzipped(b));
    ASSERT_TRUE(both.ok()) << both.error().detail.toStdString();
    EXPECT_EQ(*both, a + b);
}

TEST(Gzip, RefusesDamagedTruncatedAndOversizedData)
{
    const QByteArray data = compressible(64 * 1024);
    const QByteArray good = gzipped(data);
    QByteArray badCrc = good;
    // The trailer is CRC32 followed by ISIZE, so size - 8 is the first CRC byte. The deflate data
    // stays intact, so only the checksum test can catch this.
    badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 0x55);
    QByteArray badDeflate = good;
    // Offset 20 is past the 10-byte header and inside the deflate data of this 64 KiB input.
    badDeflate[20] = char(0xff);
    badDeflate[21] = char(0xff);

    struct Case
    {
        const char *name;
        QByteArray input;
        qint64 cap;
        bool ok;
    };
    // The cap rows show that the limit is inclusive: a cap of exactly 65536 passes and 65535
    // fails. Trailing bytes that do not form another member are refused, and so is empty input.
    const Case cases[] = {
        { "intact", good, Gzip::kDefaultMaxInflatedSize, true },
        { "cap equal to the size", good, data.size(), true },
        { "cap one byte short", good, data.size() - 1, false },
        { "truncated trailer", good.chopped(4), Gzip::kDefaultMaxInflatedSize, false },
        { "truncated in the middle", good.first(good.size() / 2), Gzip::kDefaultMaxInflatedSize,
            false },
        { "wrong CRC", badCrc, Gzip::kDefaultMaxInflatedSize, false },
        { "damaged deflate data", badDeflate, Gzip::kDefaultMaxInflatedSize, false },
        { "empty input", QByteArray(), Gzip::kDefaultMaxInflatedSize, false },
        { "plain JSON", QByteArray(R"({"error_code":0})"), Gzip::kDefaultMaxInflatedSize, false },
        { "garbage after a member", good + "garbage", Gzip::kDefaultMaxInflatedSize, false },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const auto result = Gzip::inflate(row.input, row.cap);
        // Every refusal, including going over the cap, must be reported as a Parse error.
        EXPECT_EQ(result.ok(), row.ok);
        if (result.ok())
            EXPECT_EQ(*result, data);
        else
            EXPECT_EQ(result.error().kind, Error::Kind::Parse);
    }
}

TEST(GzipInflater, StreamsChunksIntoAFile)
{
    test::TempDir dir;
    // An 8 MiB compressible head followed by 256 KiB of random bytes puts both dense and
    // incompressible deflate data across chunk boundaries.
    const QByteArray data = compressible(8 * 1024 * 1024) + randomBytes(256 * 1024, 11);
    const QByteArray compressed = gzipped(data);

    // A chunk of 4093 bytes is deliberately not a power of two, so slice edges fall at odd places
    // in the stream.
    for (const qsizetype chunk : { qsizetype(1), qsizetype(4093), qsizetype(1 << 20) }) {
        SCOPED_TRACE(chunk);
        // Byte-sized chunks over megabytes would only slow the test: feed the head one by one.
        const qsizetype byteByByte = chunk == 1 ? 4096 : 0;
        QFile file(dir.filePath(QStringLiteral("doc-%1.json").arg(chunk)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        GzipInflater inflater(&file);
        qsizetype pos = 0;
        for (; pos < byteByByte; ++pos)
            ASSERT_TRUE(inflater.write(compressed.mid(pos, 1)).ok());
        // After the head, the one-byte run continues in 64 KiB steps.
        const qsizetype step = chunk == 1 ? 65536 : chunk;
        // The final slice is min(step, remaining), so it never reads past the end of compressed.
        for (; pos < compressed.size(); pos += step)
            ASSERT_TRUE(inflater
                            .write(QByteArrayView(compressed)
                                       .sliced(pos, std::min(step, compressed.size() - pos)))
                            .ok());
        ASSERT_TRUE(inflater.finish().ok());
        // bytesWritten counts inflated output bytes, not input bytes.
        EXPECT_EQ(inflater.bytesWritten(), data.size());
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), data);
    }
}

TEST(GzipInflater, ReportsTruncationCapAndDeviceFailureAndStaysFailed)
{
    const QByteArray data = compressible(200 * 1024);
    const QByteArray compressed = gzipped(data);

    {
        SCOPED_TRACE("truncated stream: only finish() can tell");
        QByteArray out;
        QBuffer buffer(&out);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        GzipInflater inflater(&buffer);
        // A write that ends mid-stream is not an error on its own, because more input could still
        // follow.
        EXPECT_TRUE(inflater.write(compressed.chopped(1)).ok());
        EXPECT_FALSE(inflater.finish().ok());
    }
    {
        SCOPED_TRACE("output past the cap stops writing");
        QByteArray out;
        QBuffer buffer(&out);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        // A cap of 100 KiB is below the 200 KiB output, so the single write must fail and leave at
        // most the cap on the device.
        GzipInflater inflater(&buffer, 100 * 1024);
        EXPECT_FALSE(inflater.write(compressed).ok());
        EXPECT_LE(out.size(), 100 * 1024);
        // Once failed, always failed: a later chunk must not be inflated on a broken stream.
        EXPECT_FALSE(inflater.write(gzipped("more")).ok());
        EXPECT_FALSE(inflater.finish().ok());
    }
    {
        SCOPED_TRACE("device that refuses writes");
        QByteArray out;
        QBuffer buffer(&out);
        // A read-only buffer refuses writes. The error kind File sets a device failure apart from
        // the Parse errors of bad data.
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        GzipInflater inflater(&buffer);
        const auto result = inflater.write(compressed);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, Error::Kind::File);
    }
    {
        SCOPED_TRACE("no input at all");
        QByteArray out;
        QBuffer buffer(&out);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        GzipInflater inflater(&buffer);
        // A stream with no bytes at all is not a complete member, which matches the empty-input
        // case of one-shot inflate.
        EXPECT_FALSE(inflater.finish().ok());
    }
}
