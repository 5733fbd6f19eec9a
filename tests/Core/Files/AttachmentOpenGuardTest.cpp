// The one rule for opening a downloaded attachment, and what the chats share about voice
// messages.

#include "Core/Files/AttachmentOpenGuard.h"
#include "Core/Files/VoiceMessages.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

using namespace velmora;
using Verdict = AttachmentOpenGuard::Verdict;
using Reason = AttachmentOpenGuard::Reason;

namespace {

// Creates any absent parent folders, writes the bytes and, when asked, adds only the owner's
// execute bit. Returning the path lets each case below build its file inline, so every file exists
// before the loop runs check.
QString write(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

// The start of a 64-bit executable, enough for its type to be known by its bytes.
QByteArray elf()
{
    QByteArray bytes(64, '\0');
    bytes.replace(0, 7, QByteArray("\x7f" "ELF\x02\x01\x01", 7));
    bytes[16] = 2; // ET_EXEC
    bytes[18] = 0x3E; // x86-64
    return bytes;
}

} // namespace

// Each case gets its own subfolder under root so no two cases share a file. The expected verdicts
// are Open for plain files, Reveal for files that could run, and Refuse for anything absent, not a
// regular file, or resolving outside root.
TEST(AttachmentOpenGuard, OpensPlainFilesInsideTheDataFolderOnly)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("VIDO"));
    QDir().mkpath(root);
    const QString outside = write(dir.filePath(QStringLiteral("outside.txt")), "x");
    QDir().mkpath(root + QStringLiteral("/F5"));
    // This link sits inside root but its target lies outside, and it must be refused as
    // OutsideDataFolder, so the guard judges where a link leads, not where it sits.
    QFile::link(outside, root + QStringLiteral("/F5/link.txt"));
    // A folder with a .txt name shows that a plain-looking name does not make something a plain
    // file.
    QDir().mkpath(root + QStringLiteral("/F6/folder.txt"));
    const QString fifo = root + QStringLiteral("/F7/pipe.txt");
    QDir().mkpath(root + QStringLiteral("/F7"));
    // The pipe case only means something if the pipe really exists, so a failed mkfifo stops the
    // test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case
    {
        const char *name;
        QString path;
        Verdict verdict;
        Reason reason;
    };
    // Runnable types are caught by name (.sh, .desktop, .AppImage, .jar) or, for "report" with no
    // extension, by its leading bytes. An execute bit on a .txt file gives Reveal with its own
    // reason.
    const Case cases[] = {
        { "a document", write(root + "/F1/terms.txt", "Delivery in 14 days."), Verdict::Open, Reason::None },
        { "a picture", write(root + "/F2/photo.png", QByteArray("\x89PNG\r\n\x1a\n", 8)), Verdict::Open, Reason::None },
        { "an execute bit", write(root + "/F3/notes.txt", "x", true), Verdict::Reveal, Reason::Executable },
        { "a script by name", write(root + "/F4/setup.sh", "echo"), Verdict::Reveal, Reason::RunnableType },
        { "a launcher", write(root + "/F4/app.desktop", "[Desktop Entry]"), Verdict::Reveal, Reason::RunnableType },
        { "an AppImage", write(root + "/F4/tool.AppImage", "x"), Verdict::Reveal, Reason::RunnableType },
        { "a jar", write(root + "/F4/tool.jar", "PK"), Verdict::Reveal, Reason::RunnableType },
        { "a program by contents", write(root + "/F4/report", elf()), Verdict::Reveal, Reason::RunnableType },
        { "a link leading out", root + "/F5/link.txt", Verdict::Refuse, Reason::OutsideDataFolder },
        { "a folder", root + "/F6/folder.txt", Verdict::Refuse, Reason::NotPlainFile },
        { "a pipe", fifo, Verdict::Refuse, Reason::NotPlainFile },
        { "missing", root + "/F9/none.txt", Verdict::Refuse, Reason::Missing },
        { "outside", outside, Verdict::Refuse, Reason::OutsideDataFolder },
        { "climbing out", root + "/F1/../../outside.txt", Verdict::Refuse, Reason::OutsideDataFolder },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AttachmentOpenGuard::Decision d = AttachmentOpenGuard::check(c.path, root);
        EXPECT_EQ(d.verdict, c.verdict);
        EXPECT_EQ(d.reason, c.reason);
        // refusal() must give an empty text exactly when the verdict is Open, so Reveal cases
        // carry a message as well as Refuse ones.
        EXPECT_EQ(AttachmentOpenGuard::refusal(c.path, root).isEmpty(), c.verdict == Verdict::Open);
    }
    // The guard never changes a file's mode.
    EXPECT_TRUE(QFileInfo(root + "/F3/notes.txt").permissions() & QFileDevice::ExeOwner);
}

TEST(VoiceMessages, NamesTimesAndRecordings)
{
    struct Case
    {
        const char *name;
        bool voice;
    };
    // A name counts as voice only when its last extension is .flac or .m4a, in any letter case. A
    // bare "flac" with no dot, or a further extension after it, does not count.
    for (const Case &c : { Case { "1C2D.flac", true }, Case { "memo.m4a", true }, Case { "MEMO.FLAC", true },
             Case { "memo.flac.zip", false }, Case { "memo.flac.txt", false }, Case { "flac", false },
             Case { "a.m4a.exe", false } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceMessages::isVoiceFileName(QString::fromLatin1(c.name)), c.voice);
    }
    struct Time
    {
        double seconds;
        const char *text;
    };
    // Times are shown as two-digit minutes and seconds with the fraction cut off (75.9 gives
    // 01:15) and whole hours dropped (3725 s is 62 min 5 s, shown as 02:05). Negative input gives
    // 00:00.
    for (const Time &t : { Time { 0, "00:00" }, Time { 75.9, "01:15" }, Time { 3725, "02:05" },
             Time { 3660, "01:00" }, Time { 59.99, "00:59" }, Time { -3, "00:00" } }) {
        SCOPED_TRACE(t.seconds);
        EXPECT_EQ(VoiceMessages::stringFromTimeInterval(t.seconds), QLatin1String(t.text));
    }
    // A new recording name is 36 characters followed by ".flac", and two calls in a row must give
    // different names.
    const QString name = VoiceMessages::newRecordingName();
    EXPECT_TRUE(name.endsWith(QLatin1String(".flac")));
    EXPECT_EQ(name.size(), 36 + 5);
    // Upper-casing the name and then restoring the extension must give the name back, so nothing
    // but ".flac" in it is lower case.
    EXPECT_EQ(name, name.toUpper().replace(QLatin1String(".FLAC"), QLatin1String(".flac")));
    EXPECT_NE(name, VoiceMessages::newRecordingName());
}
