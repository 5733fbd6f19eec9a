/*
 * Two helpers over a QTextDocument. One finds the first exact match of a text and merges link
 * formatting into it. The other measures the space the text needs under a width and height cap by
 * laying out a clone.
 */
#include "Controls/AttributedText.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace velmora {

bool AttributedText::setAsLink(QTextDocument &document, const QString &textToFind,
    const QString &linkURL)
{
    if (textToFind.isEmpty())
        return false;
    // Searching from position 0 makes only the first occurrence a link; a null cursor means no
    // match.
    QTextCursor found = document.find(textToFind, 0, QTextDocument::FindCaseSensitively);
    if (found.isNull())
        return false;
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(linkURL);
    link.setFontUnderline(true);
    link.setForeground(QGuiApplication::palette().color(QPalette::Link));
    found.mergeCharFormat(link);
    return true;
}

QSizeF AttributedText::sizeConstrained(const QTextDocument &document, const QSizeF &maxSize)
{
    // Measured on a copy: the caller's document keeps its own width and margin.
    const std::unique_ptr<QTextDocument> copy(document.clone());
    copy->setDocumentMargin(0);
    copy->setTextWidth(maxSize.width());
    const QSizeF laidOut = copy->documentLayout()->documentSize();
    // idealWidth can be narrower than the set width for short text, so the result hugs the text; a
    // taller text reports maxSize's height.
    const qreal width = std::min(copy->idealWidth(), maxSize.width());
    return {std::max<qreal>(0, width), std::min(laidOut.height(), maxSize.height())};
}

} // namespace velmora
