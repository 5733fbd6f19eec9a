#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// A list of texts as one bound value: "… in (select value from json_each(?))" takes any number
// of uids without pasting one of them into the statement.
//
// Thread: pure, callable from any thread.
class SqlJson
{
public:
    // The JSON array text of the list.
    static QString array(const QStringList &texts);
    // The SQL fragment reading the array bound at `placeholder` ("?" or "?1").
    static QString inList(const QString &placeholder = QStringLiteral("?"));
};

} // namespace velmora
