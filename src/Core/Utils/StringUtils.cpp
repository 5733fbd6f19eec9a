/*
 * Text helpers with no shared state: an anchored e-mail pattern check, a count of a needle's
 * occurrences after both texts lose their non-spacing marks, and UTF-8 appending to a byte array.
 * Only countInstances uses the mark stripper.
 */
#include "Core/Utils/StringUtils.h"

#include <QRegularExpression>

namespace velmora {

namespace {

// Canonical decomposition without the non-spacing marks: "é" and "e" compare equal.
QString withoutMarks(const QString &text)
{
    // Form D splits a precomposed letter into its base and its combining marks, so "é" becomes "e"
    // plus a combining acute, and dropping the mark leaves "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        // A surrogate pair is classified by its combined code point and kept or dropped whole, so
        // no lone surrogate is left behind.
        if (c.isHighSurrogate() && i + 1 < decomposed.size()
            && decomposed.at(i + 1).isLowSurrogate()) {
            const char32_t ucs4 = QChar::surrogateToUcs4(c, decomposed.at(i + 1));
            if (QChar::category(ucs4) != QChar::Mark_NonSpacing) {
                result += c;
                result += decomposed.at(i + 1);
            }
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            result += c;
    }
    return result;
}

} // namespace

bool StringUtils::isValidEmailAddress(const QString &text)
{
    // \A...\z: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{1,}")));
    return pattern.match(text).hasMatch();
}

int StringUtils::countInstances(const QString &text, const QString &needle)
{
    const QString haystack = withoutMarks(text);
    const QString sought = withoutMarks(needle);
    if (sought.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    while ((from = haystack.indexOf(sought, from)) != -1) {
        ++count;
        // Skipping the whole needle keeps matches apart: "aaaa" searched for "aa" counts 2, not 3.
        from += sought.size();
    }
    return count;
}

void StringUtils::append(QByteArray &data, const QString &text)
{
    data.append(text.toUtf8());
}

} // namespace velmora
