#pragma once

#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

// Reads the text form of a language table ("Localizable.strings"): a property list whose root is
// a dictionary, written as
//
//     /* comment */  // comment
//     "key" = "value";
//
// with the escapes \" \\ \n \t \r \a \b \f \v, \' , three-digit octal and \U1234 (UTF-16 code
// unit, surrogate pairs as two escapes). Keys and values may also be unquoted words of
// [A-Za-z0-9_$+/:.-]; "key"; alone maps the key to itself; the whole dictionary may be wrapped in
// { }. The bytes are UTF-8 (with or without a BOM) or UTF-16 with a BOM.
//
// Values that are not texts (arrays, dictionaries, data) are parsed and reported in
// `nonTextKeys`, so a reader can reject the table as a whole or still pick one text entry.
// Pure functions; safe on any thread.
class StringsFileParser
{
public:
    struct Table
    {
        QHash<QString, QString> texts;
        QStringList keyOrder; // every key in file order, once (its first appearance)
        QStringList duplicateKeys; // keys given more than once; the last value wins
        QStringList nonTextKeys; // keys whose (last) value is not a text, in file order
        QList<int> nonTextLines; // the line of each of those values
    };

    // A syntax or encoding error gives Error::parse with `code` = the 1-based line of the fault
    // and `detail` = "line N: what is wrong".
    static Result<Table> parse(const QByteArray &bytes);
    static Result<Table> parseText(const QString &text);

    // The file at `path` as a table of texts only: a missing or unreadable file, a syntax error
    // or any non-text value is an error whose detail names the file and the line.
    static Result<QHash<QString, QString>> readTextTable(const QString &path);
};

} // namespace velmora
