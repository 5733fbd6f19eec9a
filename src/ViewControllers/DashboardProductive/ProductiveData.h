#pragma once

#include "Core/Utils/Result.h"

#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QString>

namespace velmora {

// The statistics reply of "GetUserStat": per employee, the dated counts of positive and
// negative results the server reports. The JSON keys are the field names, spelled as the
// server spells them ("assigments", "customeremail").
//
// A value; copied across threads.
struct ProductiveData
{
    struct Employees
    {
        struct Assigments
        {
            // "dd.MM.yyyy HH:mm:ss", UTC; read by the dashboard's aggregation.
            QString date;
            QString customeremail;
            qint64 valuepositive = 0;
            qint64 valuenegative = 0;
        };

        QString email;
        QList<Assigments> assigments;
    };

    QList<Employees> employees;
    qint64 error_code = 0;
    QString error_string;

    // Decodes a reply strictly: every key above is required at its level, texts must be texts
    // and counts integral numbers that fit 64 bits (null, "3" or 3.5 is an error); other keys
    // are ignored. The text goes through BoundedJson, so hostile nesting is refused too.
    // Error::Kind::Parse names the first fault.
    static Result<ProductiveData> decode(QByteArrayView json);
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::ProductiveData)
