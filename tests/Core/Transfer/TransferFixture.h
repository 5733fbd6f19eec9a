#pragma once

// What the transfer tests share: a migrated database, a data folder of their own, a memory
// settings store signed in as "me@x.com", the fake sync server on 127.0.0.1 and a network
// manager on the test's thread.

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/FileTransferContext.h"

#include "support/EventLoop.h"
#include "LocalServer/FakeSyncServer.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora::test {

class TransferFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        root = dir.filePath(QStringLiteral("VIDO"));
        ASSERT_TRUE(QDir().mkpath(root));
        defaults = std::make_unique<SDUserDefaults>(QString(), nullptr);
        defaults->setValue(QStringLiteral("me@x.com"), SETTINGS_KEY::Login);
        hooks = std::make_unique<RecordHooks::Scoped>(RecordHooks::Functions { [](bool) {},
            [] { return std::optional<QString>(QStringLiteral("me@x.com")); }, [] {},
            [](const QString &) {} });
        ASSERT_TRUE(server.listen());
    }

    void TearDown() override
    {
        // Replies still on their way belong to this test's manager and database.
        drainEvents();
        hooks.reset();
    }

    FileTransferContext context(std::chrono::milliseconds idleTimeout = std::chrono::seconds(15))
    {
        FileTransferContext c;
        c.baseUrl = server.baseUrl().toString();
        c.dataFolder = DataFolder(root);
        c.dbQueue = queue.get();
        c.defaults = defaults.get();
        c.idleTimeout = idleTimeout;
        return c;
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    std::optional<Row> row(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchOne(sql, args).valueOr(std::nullopt); });
    }

    // Every entry under the data folder, hidden ones too, as paths relative to it, sorted.
    QStringList listing() const
    {
        QStringList entries;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << QDir(root).relativeFilePath(it.next());
        entries.sort();
        return entries;
    }

    void writeFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = root + QLatin1Char('/') + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray readFile(const QString &relative) const
    {
        QFile file(root + QLatin1Char('/') + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray picture(const char *format, QSize size = QSize(64, 48))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(20, 140, 220));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    // A well-formed PNG header claiming 60000 x 60000 pixels, far beyond the decoder's
    // allocation limit: only the limit stops the decoder from reserving gigabytes.
    static QByteArray hugePictureHeader()
    {
        QByteArray png = picture("PNG", QSize(1, 1));
        const uchar size[8] = { 0x00, 0x00, 0xEA, 0x60, 0x00, 0x00, 0xEA, 0x60 };
        png.replace(16, 8, reinterpret_cast<const char *>(size), 8);
        // The chunk's CRC-32 covers its type and data (bytes 12 to 28).
        quint32 crc = 0xFFFFFFFFu;
        for (int i = 12; i < 29; ++i) {
            crc ^= uchar(png[i]);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i)
            png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
        return png;
    }

    TempDir dir;
    QString root;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<SDUserDefaults> defaults;
    std::unique_ptr<RecordHooks::Scoped> hooks;
    FakeSyncServer server;
    QNetworkAccessManager network;
};

} // namespace velmora::test
