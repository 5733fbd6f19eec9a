#pragma once

#include <QString>

namespace velmora {

// The one rule for handing a downloaded attachment to the desktop to open: the chat and the
// card panel (a click on a file) and the program's links (vl://file?...) all go through it.
//
// The file must really lie inside the data folder (after resolving links) and be a plain file;
// anything else is refused. A plain file that the desktop would run instead of showing (a file
// with an execute bit, a program, a script, a launcher such as .desktop, an AppImage, a jar, an
// installer) is never opened: the caller may offer to show it in its folder instead, after
// asking. The guard never changes a file's mode.
//
// Thread: any; it only reads the file system.
class AttachmentOpenGuard
{
public:
    enum class Verdict {
        Open, // hand the file to the desktop
        Reveal, // runnable: show it in its folder (after asking), never open it
        Refuse, // missing, outside the data folder, not a plain file
    };
    enum class Reason {
        None,
        Missing,
        OutsideDataFolder,
        NotPlainFile,
        Executable, // an execute bit is set
        RunnableType, // a program or script by its name or its contents
    };

    struct Decision
    {
        Verdict verdict = Verdict::Refuse;
        Reason reason = Reason::Missing;
        // The resolved path the verdict speaks of (empty when the file does not exist).
        QString canonicalPath;
        // For the log.
        QString detail;
    };

    static Decision check(const QString &path, const QString &dataFolderRoot);

    // Empty when the file may be opened, otherwise why not (for the log).
    static QString refusal(const QString &path, const QString &dataFolderRoot);
};

} // namespace velmora
