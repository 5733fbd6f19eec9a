/*
 * Checks FileManager's file helpers against a data folder under a temporary directory, which the
 * fixture makes DataFolder::shared before each test. docUrl must name that root without creating
 * it, and logDirPath creates its logs folder with parents and leaves its contents alone. copyFiles
 * runs copy orders in turn, skips absent sources and stops at the first failure. make and
 * contentOf work relative to the temporary directory, and contentOf returns the text "<missing>"
 * when a file cannot be opened, which the expected rows compare against.
 */
#include "Core/Files/DataFolder.h"
#include "Core/Files/FileManager.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

class FileManagerTest : public ::testing::Test
{
protected:
    FileManagerTest() : m_root(m_dir.filePath(QStringLiteral("VIDO")))
    {
        DataFolder::setShared(m_root);
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    void make(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray contentOf(const QString &relative) const
    {
        QFile file(path(relative));
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll();
    }

    test::TempDir m_dir;
    QString m_root;
};

TEST_F(FileManagerTest, DocUrlNamesTheFolderAndCreatesNothing)
{
    EXPECT_EQ(FileManager::docUrl(), m_root);
    EXPECT_EQ(FileManager::docUrl(), FileManager::docUrl());
    // Even after two calls to docUrl, the root folder must still not exist.
    EXPECT_FALSE(QFileInfo::exists(m_root));
}

TEST_F(FileManagerTest, LogDirIsCreatedWithItsParents)
{
    const QString logs = FileManager::logDirPath();
    EXPECT_EQ(logs, m_root + QStringLiteral("/logs"));
    EXPECT_TRUE(QFileInfo(logs).isDir());
    make(QStringLiteral("VIDO/logs/keep.txt"), "x");
    // A second call returns the same path and does not clear the file placed in the folder.
    EXPECT_EQ(FileManager::logDirPath(), logs);
    EXPECT_EQ(contentOf(QStringLiteral("VIDO/logs/keep.txt")), "x");
}

TEST_F(FileManagerTest, CopyFiles)
{
    struct Row
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> existing; // path, content
        QList<FileCopyOrder> orders;
        bool ok;
        std::vector<std::pair<const char *, const char *>> expected; // path, content
    };
    // Each order takes the source file, its destination, the source thumbnail and its destination,
    // in that order, all under the temporary directory.
    auto order = [this](const char *a, const char *b, const char *c, const char *d) {
        return FileCopyOrder{path(QLatin1String(a)), path(QLatin1String(b)), path(QLatin1String(c)),
                             path(QLatin1String(d))};
    };
    // The "d/.keep" files exist only to create the destination folder. An absent source is skipped
    // without failing, and an existing destination fails the run. Later orders are then not
    // attempted, and copies made before the failure are kept.
    const std::vector<Row> rows{
        {"empty list", {}, {}, true, {}},
        {"file and thumbnail",
         {{"s/f", "F"}, {"s/mini_f", "M"}, {"d/.keep", ""}},
         {order("s/f", "d/f", "s/mini_f", "d/mini_f")},
         true,
         {{"d/f", "F"}, {"d/mini_f", "M"}}},
        {"missing thumbnail is skipped",
         {{"s/f", "F"}, {"d/.keep", ""}},
         {order("s/f", "d/f", "s/mini_f", "d/mini_f")},
         true,
         {{"d/f", "F"}, {"d/mini_f", "<missing>"}}},
        {"missing file still copies the thumbnail",
         {{"s/mini_f", "M"}, {"d/.keep", ""}},
         {order("s/f", "d/f", "s/mini_f", "d/mini_f")},
         true,
         {{"d/f", "<missing>"}, {"d/mini_f", "M"}}},
        {"existing destination fails and stops the run",
         {{"s/f", "F"}, {"s/g", "G"}, {"d/f", "old"}},
         {order("s/f", "d/f", "s/mini_f", "d/mini_f"), order("s/g", "d/g", "s/mini_g", "d/mini_g")},
         false,
         {{"d/f", "old"}, {"d/g", "<missing>"}}},
        {"copies before the failure stay",
         {{"s/f", "F"}, {"s/mini_f", "M"}, {"d/mini_f", "old"}},
         {order("s/f", "d/f", "s/mini_f", "d/mini_f")},
         false,
         {{"d/f", "F"}, {"d/mini_f", "old"}}},
        {"missing destination folder fails",
         {{"s/f", "F"}},
         {order("s/f", "nofolder/f", "s/mini_f", "nofolder/mini_f")},
         false,
         {{"nofolder/f", "<missing>"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both trees are removed before each row, so files from earlier rows can neither satisfy
        // nor block this one.
        QDir(path(QStringLiteral("s"))).removeRecursively();
        QDir(path(QStringLiteral("d"))).removeRecursively();
        for (const auto &[file, content] : row.existing)
            make(QLatin1String(file), content);
        const auto result = FileManager::copyFiles(row.orders);
        EXPECT_EQ(result.ok(), row.ok);
        if (!result.ok()) {
            // Every failure here is expected to carry the File error kind.
            EXPECT_EQ(result.error().kind, Error::Kind::File);
        }
        for (const auto &[file, content] : row.expected)
            EXPECT_EQ(contentOf(QLatin1String(file)), QByteArray(content)) << file;
    }
}

} // namespace
