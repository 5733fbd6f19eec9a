#pragma once

#include <QSizeF>
#include <QString>

class QTextDocument;

namespace velmora {

// Helpers for formatted text held in a QTextDocument.
//
// Thread: the document's (a document is used by one thread at a time).
class AttributedText
{
public:
    AttributedText() = delete;

    // Makes the first occurrence of `textToFind` (exact, case-sensitive) a link to `linkURL`,
    // drawn as a link. False, and nothing changes, when the text does not occur or is empty.
    // Opening the link stays with the view, which opens only the schemes the program allows.
    static bool setAsLink(QTextDocument &document, const QString &textToFind,
        const QString &linkURL);

    // The size the whole text needs when laid out no wider than maxSize's width, each side
    // capped by maxSize. The document itself is left as it is.
    static QSizeF sizeConstrained(const QTextDocument &document, const QSizeF &maxSize);
};

} // namespace velmora
