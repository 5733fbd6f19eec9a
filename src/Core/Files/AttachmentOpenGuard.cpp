/*
 * Decides whether a path may be handed to the desktop to open, through checks in a fixed order.
 * The path must resolve to an existing file under the resolved data folder and be a plain file.
 * Then nothing may mark it runnable: an execute bit, a listed suffix, or a MIME type that is a
 * listed one or inherits from one. The first check that fails sets the verdict, the reason and the
 * log text, and refusal() reduces a decision to that text.
 */
#include "Core/Files/AttachmentOpenGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

namespace velmora {

namespace {

// A type that the MIME database declares as inheriting from a listed type counts as well, so a
// subtype need not be listed itself.
bool isRunnableType(const QMimeType &type)
{
    static const QStringList kRunnable = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-appimage"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/javascript"),
        QStringLiteral("application/x-deb"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
    };
    for (const QString &name : kRunnable)
        if (type.inherits(name))
            return true;
    return false;
}

// Only the last suffix counts, and case is ignored: "notes.tar.SH" gives "sh" and matches, while
// "run.sh.txt" gives "txt" and does not.
bool hasRunnableSuffix(const QFileInfo &info)
{
    static const QStringList kSuffixes = {
        QStringLiteral("desktop"), QStringLiteral("sh"), QStringLiteral("bash"),
        QStringLiteral("zsh"), QStringLiteral("csh"), QStringLiteral("py"),
        QStringLiteral("pl"), QStringLiteral("rb"), QStringLiteral("js"),
        QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
        QStringLiteral("cmd"), QStringLiteral("msi"), QStringLiteral("jar"),
        QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("appimage"),
        QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("ps1"),
        QStringLiteral("vbs"), QStringLiteral("command"),
    };
    return kSuffixes.contains(info.suffix().toLower());
}

} // namespace

AttachmentOpenGuard::Decision AttachmentOpenGuard::check(
    const QString &path, const QString &dataFolderRoot)
{
    const QFileInfo info(path);
    // Canonical paths resolve links and "..", and are empty for anything that does not exist, so a
    // missing file and a missing data folder both end as Missing.
    const QString canonical = info.canonicalFilePath();
    const QString root = QFileInfo(dataFolderRoot).canonicalFilePath();
    if (canonical.isEmpty() || root.isEmpty())
        return { Verdict::Refuse, Reason::Missing, QString(), QStringLiteral("the file does not exist") };
    // The added slash keeps a sibling such as "/data2" beside the root "/data" from passing, and
    // it refuses the root folder itself.
    if (!canonical.startsWith(root + QLatin1Char('/')))
        return { Verdict::Refuse, Reason::OutsideDataFolder, canonical,
            QStringLiteral("the file lies outside the data folder") };
    const QFileInfo real(canonical);
    if (!real.isFile())
        return { Verdict::Refuse, Reason::NotPlainFile, canonical, QStringLiteral("not a plain file") };
    // Any one of the owner, group or other execute bits is enough to send the file to Reveal.
    if (real.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return { Verdict::Reveal, Reason::Executable, canonical,
            QStringLiteral("the file is executable") };
    if (hasRunnableSuffix(real))
        return { Verdict::Reveal, Reason::RunnableType, canonical,
            QStringLiteral("the file is a program or script") };
    const QMimeDatabase mimes;
    // MatchDefault weighs both the name and the contents, so this catches a script whose name
    // carries no listed suffix.
    if (isRunnableType(mimes.mimeTypeForFile(real, QMimeDatabase::MatchDefault)))
        return { Verdict::Reveal, Reason::RunnableType, canonical,
            QStringLiteral("the file is a program or script") };
    return { Verdict::Open, Reason::None, canonical, QString() };
}

QString AttachmentOpenGuard::refusal(const QString &path, const QString &dataFolderRoot)
{
    // Reveal and Refuse both return their detail, so a runnable file also yields a non-empty
    // string.
    const Decision decision = check(path, dataFolderRoot);
    return decision.verdict == Verdict::Open ? QString() : decision.detail;
}

} // namespace velmora
