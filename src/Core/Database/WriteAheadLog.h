#pragma once

#include <QHash>
#include <QtGlobal>

namespace velmora {

// What an SQLite write-ahead log adds to its database, as SQLite recovers it when it opens the
// log: the frames up to the last one that ends a transaction, each carrying the log's salts and
// a checksum that follows on from the one before. A frame whose salts or checksum do not follow
// on ends the log. The log is outside input: its header is checked before any frame is read, and
// nothing is read past its end.
//
// A plain value. Any thread.
struct WriteAheadLog
{
    // The page size the log's header states (0: no log that can be read: too short, another
    // file's magic, a page size SQLite never writes, or a header whose checksum fails).
    int pageSize = 0;
    // The database's size in pages the last committed transaction states (0: none committed).
    quint32 pageCount = 0;
    // Page number -> offset in the log of its newest committed image.
    QHash<quint32, qint64> frames;

    // Recovers the log held in `bytes` (`size` of them: the file mapped or read whole).
    static WriteAheadLog recover(const uchar *bytes, qint64 size);
};

} // namespace velmora
