/*
 * Builds the debug copies of sync bodies. A body is parsed as JSON, and every value under a secret
 * key is replaced at any depth. The result is written to a new owner-only file in the log folder.
 * saveDataToFile and saveUrlToFile differ only in where the body comes from; both end in write,
 * which creates the folder, removes the older copy and creates the file exclusively.
 */
#include "Core/Sync/SDSoapDebugCopy.h"

#include "Core/Utils/BoundedJson.h"

#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

namespace {

// A linear scan over the names of redactedKeys(): "Password" matches "password", but
// "user_password" does not, since the whole key is compared.
bool isRedactedKey(const QString &key)
{
    for (const QString &secret : SDSoapDebugCopy::redactedKeys())
        if (key.compare(secret, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Declared ahead because masked and maskedObject call each other.
QJsonValue masked(const QJsonValue &value);

QJsonObject maskedObject(const QJsonObject &object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), isRedactedKey(it.key()) ? QJsonValue(QStringLiteral("***")) : masked(it.value()));
    return out;
}

QJsonValue masked(const QJsonValue &value)
{
    // Objects and arrays are walked; numbers, texts, booleans and null pass unchanged. For
    // [{"token":"a"},1] the result is [{"token":"***"},1].
    if (value.isObject())
        return maskedObject(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &element : value.toArray())
            out.append(masked(element));
        return out;
    }
    return value;
}

} // namespace

const QStringList &SDSoapDebugCopy::redactedKeys()
{
    static const QStringList keys{
        QStringLiteral("password"),        QStringLiteral("old_password"),
        QStringLiteral("new_password"),    QStringLiteral("userpassword"),
        QStringLiteral("appleid"),         QStringLiteral("str_uid_session"),
        QStringLiteral("uid_session"),     QStringLiteral("session"),
        QStringLiteral("token"),
    };
    return keys;
}

QString SDSoapDebugCopy::fileName(bool isRequest, const QString &action)
{
    return (isRequest ? QStringLiteral("request_") : QStringLiteral("response_")) + action
        + QStringLiteral(".json");
}

QByteArray SDSoapDebugCopy::redacted(QByteArrayView data)
{
    // Anything that is neither an object nor an array at the top, unreadable text included, falls
    // through to the size note, so no part of it is copied.
    const QJsonDocument document = BoundedJson::document(data);
    if (document.isObject())
        return QJsonDocument(maskedObject(document.object())).toJson(QJsonDocument::Compact);
    if (document.isArray())
        return QJsonDocument(masked(document.array()).toArray()).toJson(QJsonDocument::Compact);
    // Text that isn't a JSON document can't be masked key by key: keep only its size.
    return QByteArrayLiteral("(not a JSON document: ") + QByteArray::number(data.size())
        + QByteArrayLiteral(" bytes)");
}

bool SDSoapDebugCopy::saveDataToFile(const DataFolder &folder, QByteArrayView data,
                                     bool isRequest, const QString &action)
{
    return write(folder, redacted(data), isRequest, action);
}

bool SDSoapDebugCopy::saveUrlToFile(const DataFolder &folder, const QString &inputPath,
                                    bool isRequest, const QString &action, qint64 maxBytes)
{
    QFile input(inputPath);
    // QFile::size reads the size without opening the file. A missing file gives 0, passes this
    // check and then fails at open.
    if (input.size() > maxBytes) {
        const QByteArray note = QByteArrayLiteral("(not copied: ") + QByteArray::number(input.size())
            + QByteArrayLiteral(" bytes)");
        return write(folder, note, isRequest, action);
    }
    if (!input.open(QIODevice::ReadOnly)) {
        VLOG_W(QStringLiteral("error write url to file : ") + input.errorString());
        return false;
    }
    return write(folder, redacted(input.readAll()), isRequest, action);
}

bool SDSoapDebugCopy::write(const DataFolder &folder, const QByteArray &content, bool isRequest,
                            const QString &action)
{
    const QString what = isRequest ? QStringLiteral("error write data to file : ")
                                   : QStringLiteral("error write url to file : ");
    if (!QDir().mkpath(folder.logDirPath())) {
        VLOG_W(what + QStringLiteral("can't create the log folder"));
        return false;
    }
    const std::optional<QString> path = folder.logFileInLogDir(fileName(isRequest, action));
    if (!path)
        return false; // DataFolder has said why.
    // Replace rather than overwrite: a new file gets mode 0600 even where an older copy (or
    // something planted under its name) had another mode, and O_EXCL never follows a link.
    if (QFile::exists(*path) && !QFile::remove(*path)) {
        VLOG_W(what + QStringLiteral("can't replace ") + *path);
        return false;
    }
    QFile file(*path);
    // NewOnly makes the open fail when a file has appeared at the path since the remove, rather
    // than opening that file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        VLOG_W(what + file.errorString());
        return false;
    }
    // A short write counts as a failure; the partial file stays where it is.
    if (file.write(content) != content.size()) {
        VLOG_W(what + file.errorString());
        return false;
    }
    return true;
}

} // namespace velmora
