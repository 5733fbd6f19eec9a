#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace velmora {

// How much a database's schema holds, counted from its pages before SQLite reads it: the rows of
// its schema table and the bytes of their records. SQLite reads the whole schema at the first
// statement, and the time that takes grows with the square of the objects in it (each index is
// checked against the others of its table), counting no step of its own: a file of many thousand
// objects holds the start for as long as it makes it. The count reads only the schema table's
// own pages (its tree from the first page), each once, as SQLite would find them: the newest
// committed version of a page in the write-ahead log, else the file's.
//
// The file is read through `readFile` (bytes at an offset; fewer or none past its end), so that a
// database SQLite already has open is read through SQLite's own descriptor: closing any other
// descriptor of the file would drop the locks SQLite holds on it. The log is read from its path
// (SQLite locks none of its bytes).
//
// Thread: any; nothing is shared.
struct SchemaFootprint
{
    qint64 rows = 0;
    qint64 bytes = 0;
    // The schema table's pages read (a schema's rows take no more leaves than there are rows).
    qint64 pages = 0;

    using ReadFile = std::function<QByteArray(qint64 offset, int size)>;

    // Counts the schema of the database whose file `readFile` reads, with its log at `walPath`
    // (absent or empty: none). Counting stops past `mostRows` rows, `mostBytes` bytes or twice
    // `mostRows` pages: what it returns then is more than those, not the whole. None when the file
    // or its schema's pages cannot be read as a database (SQLite judges that for itself); an empty
    // or new file holds no rows.
    static std::optional<SchemaFootprint> count(
        const ReadFile &readFile, const QString &walPath, qint64 mostRows, qint64 mostBytes);
};

} // namespace velmora
