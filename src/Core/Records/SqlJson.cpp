/*
 * Turns a list of texts into one compact JSON array text, and builds the json_each subquery that
 * reads that array back as rows.
 */
#include "Core/Records/SqlJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora {

QString SqlJson::array(const QStringList &texts)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

QString SqlJson::inList(const QString &placeholder)
{
    return QStringLiteral("(select value from json_each(%1))").arg(placeholder);
}

} // namespace velmora
