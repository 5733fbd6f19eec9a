#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace velmora {

class DataFolder;

// The debug copies of sync requests and replies: "request_" / "response_" + action + ".json"
// in the log folder, each replacing the older copy of its name. Written only when the debug
// copies are switched on (SDSoapContext::debugCopies, the setting syncDebugCopies).
//
// A copy never holds a secret: the value of every key of redactedKeys() (at any depth, names
// compared without regard to case) is replaced by "***", and a body that is not JSON is
// replaced by a note of its size. Files are created with mode 0600.
//
// A copy that can't be written is logged at warning level and the request goes on.
// Thread: any; two messages of one action write the same file name, the later copy wins.
class SDSoapDebugCopy
{
public:
    static const QStringList &redactedKeys();

    static QString fileName(bool isRequest, const QString &action);
    // The JSON text with every secret masked, compact; for text that is not JSON a note.
    static QByteArray redacted(QByteArrayView data);

    // Writes the copy of a body held in memory.
    static bool saveDataToFile(const DataFolder &folder, QByteArrayView data, bool isRequest,
                               const QString &action);
    // Writes the copy of a body held in a file; a file larger than maxBytes is noted, not read.
    static bool saveUrlToFile(const DataFolder &folder, const QString &inputPath, bool isRequest,
                              const QString &action, qint64 maxBytes);

private:
    static bool write(const DataFolder &folder, const QByteArray &content, bool isRequest,
                      const QString &action);
};

} // namespace velmora
