/*
 * Checks how DataFolder turns a root folder into paths. Fixed files sit directly under the root,
 * and attachment and photo paths are built from a uid and a file name. Every builder that takes
 * such input returns an optional that is empty when the input could leave the folder, and each
 * such refusal must log exactly one warning, which WarningCounter counts through a Log observer.
 * Links are resolved, so one leading out of the root is refused while a plain absent file is not.
 * The last test covers the process-wide instance set by setShared.
 */
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

using namespace velmora;

namespace {

// Counts Warning entries passed to a Log observer during its own lifetime. The destructor removes
// the observer, so a counter made per row counts only that row's refusals.
class WarningCounter
{
public:
    WarningCounter()
    {
        m_id = Log::addObserver([this](const Log::Entry &entry) {
            if (entry.level == Log::Level::Warning)
                ++m_count;
        });
    }
    ~WarningCounter() { Log::removeObserver(m_id); }
    int count() const { return m_count; }

private:
    int m_id = 0;
    std::atomic<int> m_count{0};
};

class DataFolderTest : public ::testing::Test
{
protected:
    // m_dir is declared before m_root, and m_root before m_folder, so each initialiser reads a
    // member that is already built. Reordering the fields would make an initialiser read a member
    // not yet constructed.
    DataFolderTest() : m_root(m_dir.filePath(QStringLiteral("VIDO"))), m_folder(m_root)
    {
        // The root is created only after the DataFolder, so constructing a DataFolder must not
        // need the folder to exist.
        QDir().mkpath(m_root);
    }

    test::TempDir m_dir;
    QString m_root;
    DataFolder m_folder;
};

TEST_F(DataFolderTest, FixedFilesSitDirectlyInTheFolder)
{
    EXPECT_EQ(m_folder.databasePath(), m_root + QStringLiteral("/db.sqlite"));
    EXPECT_EQ(m_folder.logFilePath(), m_root + QStringLiteral("/logFile.log"));
    EXPECT_EQ(m_folder.logDirPath(), m_root + QStringLiteral("/logs"));
    EXPECT_EQ(m_folder.backgroundPath(), m_root + QStringLiteral("/background.png"));
    // A trailing slash on the root given to the constructor is dropped from rootPath.
    EXPECT_EQ(DataFolder(m_root + QStringLiteral("/")).rootPath(), m_root);
}

TEST_F(DataFolderTest, BuildsAttachmentAndPhotoPaths)
{
    const QString uid = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // attachmentFolder returns an optional, and comparing it with a QString is true only when it
    // holds exactly that value.
    EXPECT_EQ(m_folder.attachmentFolder(uid), m_root + QLatin1Char('/') + uid);
    EXPECT_EQ(m_folder.attachmentPath(uid, QStringLiteral("Report (final).pdf")),
              m_root + QLatin1Char('/') + uid + QStringLiteral("/Report (final).pdf"));
    // A thumbnail lives next to its attachment, under the same name with "mini_" in front.
    EXPECT_EQ(m_folder.thumbnailPath(uid, QStringLiteral("photo.jpg")),
              m_root + QLatin1Char('/') + uid + QStringLiteral("/mini_photo.jpg"));
    EXPECT_EQ(m_folder.userPhotoPath(QStringLiteral("current_user")),
              m_root + QStringLiteral("/current_user.png"));
    EXPECT_EQ(m_folder.userPhotoOriginalPath(QStringLiteral("current_user")),
              m_root + QStringLiteral("/current_user_orig.png"));
    EXPECT_EQ(m_folder.filePath(QStringLiteral("current_user.png")),
              m_root + QStringLiteral("/current_user.png"));
    EXPECT_EQ(m_folder.logFileInLogDir(QStringLiteral("request_PutAll.json")),
              m_root + QStringLiteral("/logs/request_PutAll.json"));
}

TEST_F(DataFolderTest, RefusesNamesThatLeaveTheFolder)
{
    struct Row
    {
        const char *name;
        QString uid;
        QString fileName;
        bool uidOk;
        bool nameOk;
    };
    const QString goodUid = QStringLiteral("a1b2-C3");
    const QString goodName = QStringLiteral("notes.txt");
    // The accepted uid mixes letters of both cases, digits and a hyphen. A file name may contain
    // dots, but it may not be empty, ".", "..", hold a slash, backslash or NUL, or reach 256
    // characters. A uid is refused for a slash, dots, a space, a brace, a non-ASCII letter, a NUL,
    // being empty, or 129 characters.
    const std::vector<Row> rows{
        {"good", goodUid, goodName, true, true},
        {"dots inside a name", goodUid, QStringLiteral("..hidden..txt"), true, true},
        {"climbing name", goodUid, QStringLiteral("../../etc/passwd"), true, false},
        {"absolute name", goodUid, QStringLiteral("/etc/passwd"), true, false},
        {"name with a folder", goodUid, QStringLiteral("a/b.txt"), true, false},
        {"backslash name", goodUid, QStringLiteral("..\\..\\x"), true, false},
        {"dot name", goodUid, QStringLiteral("."), true, false},
        {"dot-dot name", goodUid, QStringLiteral(".."), true, false},
        {"empty name", goodUid, QString(), true, false},
        {"NUL in name", goodUid, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), true,
         false},
        {"name too long", goodUid, QString(256, QLatin1Char('n')), true, false},
        {"uid with a slash", QStringLiteral("abc/def"), goodName, false, true},
        {"dot-dot uid", QStringLiteral(".."), goodName, false, true},
        {"climbing uid", QStringLiteral("../x"), goodName, false, true},
        {"absolute uid", QStringLiteral("/tmp"), goodName, false, true},
        {"empty uid", QString(), goodName, false, true},
        {"NUL in uid", QStringLiteral("ab") + QChar(u'\0'), goodName, false, true},
        {"uid with a space", QStringLiteral("ab cd"), goodName, false, true},
        {"uid with a brace", QStringLiteral("{ABC}"), goodName, false, true},
        {"uid with a non-ASCII letter", QStringLiteral("caf\u00e9"), goodName, false, true},
        {"uid too long", QString(129, QLatin1Char('a')), goodName, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh counter per row keeps warnings from earlier rows out of this row's count.
        WarningCounter warnings;
        const bool both = row.uidOk && row.nameOk;
        EXPECT_EQ(m_folder.attachmentPath(row.uid, row.fileName).has_value(), both);
        EXPECT_EQ(m_folder.thumbnailPath(row.uid, row.fileName).has_value(), both);
        EXPECT_EQ(m_folder.attachmentFolder(row.uid).has_value(), row.uidOk);
        EXPECT_EQ(m_folder.userPhotoPath(row.uid).has_value(), row.uidOk);
        EXPECT_EQ(m_folder.userPhotoOriginalPath(row.uid).has_value(), row.uidOk);
        EXPECT_EQ(m_folder.filePath(row.fileName).has_value(), row.nameOk);
        EXPECT_EQ(m_folder.logFileInLogDir(row.fileName).has_value(), row.nameOk);
        // Each builder that returns nothing logs one warning. Two builders need both inputs, three
        // need only the uid and two need only the name. A bad uid with a good name gives 2 + 3 + 0
        // = 5 warnings, and a good uid with a bad name gives 2 + 0 + 2 = 4.
        const int refusals = (both ? 0 : 2) + (row.uidOk ? 0 : 3) + (row.nameOk ? 0 : 2);
        EXPECT_EQ(warnings.count(), refusals) << "each refusal is logged once";
    }
}

TEST_F(DataFolderTest, ThumbnailNameMustFitToo)
{
    // 251 bytes is a valid name, "mini_" makes it 256.
    const QString name(251, QLatin1Char('p'));
    // The same 251-character name passes for the attachment and fails for its thumbnail, so the
    // length limit applies to the final name, not to the input.
    EXPECT_TRUE(m_folder.attachmentPath(QStringLiteral("u1"), name));
    EXPECT_FALSE(m_folder.thumbnailPath(QStringLiteral("u1"), name));
}

TEST_F(DataFolderTest, LinksInsideTheFolderMayNotLeadOut)
{
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // escape-1 is a link from inside the root to a folder outside it.
    ASSERT_TRUE(QFile::link(outside, m_root + QStringLiteral("/escape-1")));
    // The link to real-1 is made before its target exists. The target is created on the next line,
    // so by the time the rows run the link resolves inside the root.
    ASSERT_TRUE(QFile::link(m_root + QStringLiteral("/real-1"), m_root + QStringLiteral("/inner-1")));
    ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/real-1")));
    // This link's target never exists, and userPhotoPath("dangling") names it because the builder
    // adds the .png suffix.
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("nowhere")),
                            m_root + QStringLiteral("/dangling.png")));

    struct Row
    {
        const char *name;
        std::function<bool()> resolves;
        bool expected;
    };
    // Rows hold lambdas so that each call runs under its own SCOPED_TRACE. A plain absent file is
    // accepted, but a link leading nowhere is refused.
    const std::vector<Row> rows{
        {"folder link out", [&] { return m_folder.attachmentFolder(QStringLiteral("escape-1")).has_value(); }, false},
        {"file under a link out",
         [&] { return m_folder.attachmentPath(QStringLiteral("escape-1"), QStringLiteral("a")).has_value(); },
         false},
        {"link that stays inside",
         [&] { return m_folder.attachmentPath(QStringLiteral("inner-1"), QStringLiteral("a")).has_value(); },
         true},
        {"dangling link", [&] { return m_folder.userPhotoPath(QStringLiteral("dangling")).has_value(); }, false},
        {"plain missing file", [&] { return m_folder.userPhotoPath(QStringLiteral("nobody")).has_value(); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.resolves(), row.expected);
    }
}

TEST(DataFolderSharedTest, SharedFolderIsTheOneSetUp)
{
    test::TempDir dir;
    // setShared replaces the process-wide folder, and other tests, such as the FileManager
    // fixture, set it again for themselves.
    DataFolder::setShared(dir.filePath(QStringLiteral("VIDO")));
    EXPECT_EQ(DataFolder::shared().rootPath(), dir.filePath(QStringLiteral("VIDO")));
    // defaultRootPath returns an optional, which must hold an absolute path ending in a VIDO
    // folder.
    const auto fallback = DataFolder::defaultRootPath();
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->endsWith(QStringLiteral("/VIDO")));
    EXPECT_TRUE(QDir::isAbsolutePath(*fallback));
}

} // namespace
