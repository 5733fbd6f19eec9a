#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The changes a quit could not store while nobody was there to be asked (a signal, the desktop
// session's end), kept in a small file of the data folder and told at the next launch, so that
// none is lost with only a line in the log.
//
// The file is outside input when it is read: its size, the number of names and each name's
// length are bounded, and anything else in it is ignored.
//
// Thread: any; plain file operations.
class UnsavedAtQuit
{
public:
    // What one quit has not stored so far (`names` as the person knows each change, in the
    // interface language, and `unnamed` more), noted before it waits for anything (the process
    // may be killed while it waits) and again whenever that changes: each set() replaces what
    // this note said before, beside what an earlier run left untold (read when the note is
    // made). Nothing left: only that earlier part stays, or no file at all.
    class Note
    {
    public:
        explicit Note(QString path);
        // False (logged) when the file could not be written or removed.
        bool set(const QStringList &names, int unnamed);

    private:
        QString m_path;
        QStringList m_earlierNames;
        int m_earlierUnnamed = 0;
        QStringList m_names;
        int m_unnamed = 0;
        bool m_written = false;
    };

    // What the file told, as one sentence in the interface language, and the file goes; empty
    // when there was none (or nothing readable in it).
    static QString take(const QString &path);

    // How changes not stored are told, here and in the quit's question: the first five by name
    // ("; " between them), or the count alone when none has a name; `more` are the rest, told
    // as a count beside.
    struct Listed
    {
        QString named;
        int more = 0;
    };
    static Listed list(const QStringList &names, int unnamed);
};

} // namespace velmora
