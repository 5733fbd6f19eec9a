/*
 * Turns a language table's bytes into a StringsFileParser::Table in two stages. parse chooses the
 * encoding from a byte order mark (UTF-16 in either byte order, or UTF-8 with or without a BOM),
 * checks UTF-8 strictly, and passes the decoded text to parseText. An anonymous Reader then walks
 * that text once, keeping a position and a 1-based line counter, and fills the table entry by
 * entry. Array, dictionary and data values are checked for form, but only their key and line are
 * kept. readTextTable adds the file reading and rejects any table that holds such a value.
 */
#include "Core/Localization/StringsFileParser.h"

#include <QFile>
#include <QStringView>

#include <optional>

namespace velmora {

namespace {

// Recursion limit for skipValue. The entry's value is depth 0, and each array element or
// dictionary value is one deeper, so any value reached at depth 65, scalars included, fails.
constexpr int kMaxNesting = 64;

// The line goes both into the message and into code, so callers can get the line without parsing
// the text.
Error errorAt(int line, const QString &what)
{
    Error error = Error::parse(QStringLiteral("line %1: %2").arg(line).arg(what));
    error.code = line;
    return error;
}

// Uses explicit ASCII ranges rather than QChar::isLetter, so any letter outside ASCII has to be
// quoted.
bool isUnquotedChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_' || u == u'$' || u == u'+' || u == u'/' || u == u':' || u == u'.' || u == u'-';
}

// The null QChar that peek() returns past the end gives -1, so loops over hex digits stop at the
// end of input.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Byte offset of the first malformed UTF-8 sequence, or -1 when the bytes are well formed.
// Overlong forms, surrogates and code points above U+10FFFF count as malformed.
qsizetype firstInvalidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte sets the sequence length and its payload bits. A continuation byte
        // (10xxxxxx) or a byte of 0xF8 or above falls into the else branch and is malformed as a
        // lead.
        int extra = 0;
        char32_t cp = 0;
        // min is the smallest code point that needs this length; anything lower is an overlong
        // form.
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            return i;
        }
        // i + extra is the index of the sequence's last byte, which must be below n: with n = 2
        // and lead 0xC3 at i = 1, 2 >= 2 reports offset 1.
        if (i + extra >= n)
            return i;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Worked cases: C0 80 decodes to 0, below 0x80, so it is overlong; ED A0 80 decodes to
        // 0xD800, a surrogate; F4 90 80 80 decodes to 0x110000, above the limit.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += extra + 1;
    }
    return -1;
}

class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    { }

    Result<StringsFileParser::Table> run()
    {
        StringsFileParser::Table table;
        if (auto e = skipSpace())
            return *e;
        // With an opening '{', reaching the end before '}' is an error; without one, the end of
        // the text simply ends the table.
        bool braced = false;
        if (peek() == u'{') {
            braced = true;
            advance();
        }
        while (true) {
            if (auto e = skipSpace())
                return *e;
            if (atEnd()) {
                if (braced)
                    return errorAt(m_line, QStringLiteral("missing '}' at the end of the file"));
                break;
            }
            if (braced && peek() == u'}') {
                advance();
                if (auto e = skipSpace())
                    return *e;
                if (!atEnd())
                    return errorAt(m_line, QStringLiteral("unexpected text after the closing '}'"));
                break;
            }
            if (auto e = readEntry(table))
                return *e;
        }
        return table;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this returns a null QChar, which matches no character test, so callers can look
    // ahead without their own bounds checks.
    QChar peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar();
    }
    QChar advance()
    {
        // Precondition: not atEnd(), because the index is not checked.
        const QChar c = m_text[m_pos++];
        // CR LF counts as one line: at '\r' the next character is '\n', so only the '\n' bumps
        // m_line. A lone '\r' counts by itself.
        if (c == u'\n' || (c == u'\r' && peek() != u'\n'))
            ++m_line;
        return c;
    }

    // Whitespace and comments. An unterminated block comment is an error at its opening line.
    std::optional<Error> skipSpace()
    {
        while (!atEnd()) {
            const QChar c = peek();
            // U+FEFF is treated as whitespace, so a BOM left inside already-decoded text is
            // skipped wherever whitespace may stand.
            if (c.isSpace() || c == QChar(0xFEFF)) {
                advance();
            } else if (c == u'/' && peek(1) == u'*') {
                const int startLine = m_line;
                advance();
                advance();
                bool closed = false;
                while (!atEnd()) {
                    if (peek() == u'*' && peek(1) == u'/') {
                        advance();
                        advance();
                        closed = true;
                        break;
                    }
                    advance();
                }
                if (!closed)
                    return errorAt(startLine, QStringLiteral("unterminated comment"));
            } else if (c == u'/' && peek(1) == u'/') {
                // Stops before the line break and leaves it for the next pass through advance(),
                // which updates the line count.
                while (!atEnd() && peek() != u'\n' && peek() != u'\r')
                    advance();
            } else {
                break;
            }
        }
        return std::nullopt;
    }

    std::optional<Error> readEntry(StringsFileParser::Table &table)
    {
        QString key;
        if (auto e = readString(key, QStringLiteral("a key")))
            return e;
        if (auto e = skipSpace())
            return e;
        if (peek() == u';') {
            // "key"; alone: the text is the key itself.
            advance();
            addText(table, key, key);
            return std::nullopt;
        }
        if (peek() != u'=')
            return errorAt(
                m_line, QStringLiteral("expected '=' or ';' after the key \"%1\"").arg(key));
        advance();
        if (auto e = skipSpace())
            return e;
        // Recorded before skipValue moves m_line through a multi-line array, so the non-text line
        // is where the value starts.
        const int valueLine = m_line;
        const QChar c = peek();
        // A value that starts with a quote or a word character is a text; '(', '{' and '<' start
        // values that are not texts.
        if (c == u'"' || isUnquotedChar(c)) {
            QString value;
            if (auto e = readString(value, QStringLiteral("a value")))
                return e;
            addText(table, key, value);
        } else if (c == u'(' || c == u'{' || c == u'<') {
            if (auto e = skipValue(0))
                return e;
            addNonText(table, key, valueLine);
        } else {
            return errorAt(m_line,
                atEnd() ? QStringLiteral("missing value for the key \"%1\"").arg(key)
                        : QStringLiteral("unexpected character '%1' where the "
                                         "value of \"%2\" should start")
                              .arg(c)
                              .arg(key));
        }
        // The ';' belongs at the end of the value, so a missing one is reported there rather
        // than at the next entry.
        const int valueEndLine = m_line;
        if (auto e = skipSpace())
            return e;
        if (peek() != u';')
            return errorAt(
                valueEndLine, QStringLiteral("missing ';' after the entry \"%1\"").arg(key));
        advance();
        return std::nullopt;
    }

    static void addText(StringsFileParser::Table &table, const QString &key, const QString &value)
    {
        // Keeps each key in only one of texts and nonTextKeys. A text that replaces a non-text
        // value removes it from both parallel lists at the same index. Any earlier value makes the
        // key a duplicate once more: "a"=1; "a"=2; "a"=3; gives duplicateKeys ["a", "a"].
        const qsizetype nonText = table.nonTextKeys.indexOf(key);
        if (table.texts.contains(key) || nonText >= 0)
            table.duplicateKeys.append(key);
        if (!table.keyOrder.contains(key))
            table.keyOrder.append(key);
        if (nonText >= 0) {
            table.nonTextKeys.removeAt(nonText);
            table.nonTextLines.removeAt(nonText);
        }
        table.texts.insert(key, value);
    }

    static void addNonText(StringsFileParser::Table &table, const QString &key, int line)
    {
        const qsizetype nonText = table.nonTextKeys.indexOf(key);
        // texts.remove returns how many entries it removed, so a non-text value that replaces a
        // text both drops the text and counts as a duplicate.
        if (table.texts.remove(key) > 0 || nonText >= 0)
            table.duplicateKeys.append(key);
        if (!table.keyOrder.contains(key))
            table.keyOrder.append(key);
        // A repeated non-text key keeps its first position in nonTextKeys, but its line becomes
        // that of the latest value.
        if (nonText >= 0) {
            table.nonTextLines[nonText] = line;
        } else {
            table.nonTextKeys.append(key);
            table.nonTextLines.append(line);
        }
    }

    std::optional<Error> readString(QString &out, const QString &what)
    {
        out.clear();
        if (atEnd())
            return errorAt(m_line, QStringLiteral("end of file where %1 should stand").arg(what));
        if (peek() == u'"')
            return readQuoted(out);
        if (!isUnquotedChar(peek()))
            return errorAt(m_line,
                QStringLiteral("unexpected character '%1' where %2 should stand")
                    .arg(peek())
                    .arg(what));
        // An unquoted word runs to the first character outside the word set, so it is never empty
        // here.
        while (!atEnd() && isUnquotedChar(peek()))
            out.append(advance());
        return std::nullopt;
    }

    std::optional<Error> readQuoted(QString &out)
    {
        // The opening quote's line is kept, so an unterminated text is reported where it starts
        // rather than at the end of the file.
        const int startLine = m_line;
        advance(); // opening quote
        while (true) {
            if (atEnd())
                return errorAt(startLine, QStringLiteral("unterminated quoted text"));
            const QChar c = advance();
            if (c == u'"')
                break;
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            if (atEnd())
                return errorAt(startLine, QStringLiteral("unterminated quoted text"));
            const QChar e = advance();
            switch (e.unicode()) {
            case u'n':
                out.append(u'\n');
                break;
            case u't':
                out.append(u'\t');
                break;
            case u'r':
                out.append(u'\r');
                break;
            case u'a':
                out.append(QChar(0x07));
                break;
            case u'b':
                out.append(QChar(0x08));
                break;
            case u'f':
                out.append(QChar(0x0C));
                break;
            case u'v':
                out.append(QChar(0x0B));
                break;
            case u'U':
            // Takes up to four hex digits and stops early at a non-hex character: "\U41x" gives
            // 'A' followed by 'x'.
            case u'u': {
                int value = 0;
                int digits = 0;
                while (digits < 4 && hexDigitValue(peek()) >= 0) {
                    value = value * 16 + hexDigitValue(advance());
                    ++digits;
                }
                if (digits == 0)
                    return errorAt(m_line, QStringLiteral("\\U without hexadecimal digits"));
                // Appends one UTF-16 code unit. A lone surrogate half is allowed here, because the
                // next escape may complete the pair; the whole text is checked at the end.
                out.append(QChar(char16_t(value)));
                break;
            }
            default:
                // Takes up to three octal digits, kept to 8 bits: \101 is 65 ('A'), and \777 is
                // 511, which masks to 0xFF (U+00FF).
                if (e >= u'0' && e <= u'7') {
                    int value = e.unicode() - u'0';
                    for (int k = 0; k < 2 && peek() >= u'0' && peek() <= u'7'; ++k)
                        value = value * 8 + (advance().unicode() - u'0');
                    out.append(QChar(char16_t(value & 0xFF)));
                } else {
                    // \" \\ \' and any other escaped character stand for themselves.
                    out.append(e);
                }
                break;
            }
        }
        if (out.isNull())
            out = QStringLiteral(""); // an empty text is still a text, not an absent one
        // Checked only after the whole text is read, so \UD83D followed by \UDE00 passes as one
        // pair.
        if (!QStringView(out).isValidUtf16())
            return errorAt(startLine, QStringLiteral("text with an unpaired UTF-16 surrogate"));
        return std::nullopt;
    }

    // Arrays, dictionaries and data: parsed for well-formedness only.
    std::optional<Error> skipValue(int depth)
    {
        if (depth > kMaxNesting)
            return errorAt(m_line, QStringLiteral("values nested too deeply"));
        const int startLine = m_line;
        const QChar c = peek();
        // Scalars inside containers go through readString, so quoting, escape and surrogate errors
        // are still reported even though the text is discarded.
        if (c == u'"' || isUnquotedChar(c)) {
            QString ignored;
            return readString(ignored, QStringLiteral("a value"));
        }
        if (c == u'<') {
            advance();
            while (!atEnd() && peek() != u'>') {
                const QChar d = advance();
                if (!d.isSpace() && hexDigitValue(d) < 0)
                    return errorAt(
                        m_line, QStringLiteral("unexpected character '%1' in data").arg(d));
            }
            if (atEnd())
                return errorAt(startLine, QStringLiteral("unterminated data value"));
            advance();
            return std::nullopt;
        }
        // A trailing comma is accepted: in "(a, )", after the ',' the loop sees ')' and closes.
        // Two elements with no comma between them, as in "(a b)", fail.
        if (c == u'(') {
            advance();
            while (true) {
                if (auto e = skipSpace())
                    return e;
                if (atEnd())
                    return errorAt(startLine, QStringLiteral("unterminated array"));
                if (peek() == u')') {
                    advance();
                    return std::nullopt;
                }
                if (auto e = skipValue(depth + 1))
                    return e;
                if (auto e = skipSpace())
                    return e;
                if (atEnd())
                    return errorAt(startLine, QStringLiteral("unterminated array"));
                if (peek() == u',')
                    advance();
                else if (peek() != u')')
                    return errorAt(m_line, QStringLiteral("expected ',' or ')' in an array"));
            }
        }
        // Every key = value pair, including the last one before '}', must end with ';'.
        if (c == u'{') {
            advance();
            while (true) {
                if (auto e = skipSpace())
                    return e;
                if (atEnd())
                    return errorAt(startLine, QStringLiteral("unterminated dictionary"));
                if (peek() == u'}') {
                    advance();
                    return std::nullopt;
                }
                QString ignored;
                if (auto e = readString(ignored, QStringLiteral("a key")))
                    return e;
                if (auto e = skipSpace())
                    return e;
                if (peek() != u'=')
                    return errorAt(m_line, QStringLiteral("expected '=' in a dictionary"));
                advance();
                if (auto e = skipSpace())
                    return e;
                if (auto e = skipValue(depth + 1))
                    return e;
                if (auto e = skipSpace())
                    return e;
                if (atEnd())
                    return errorAt(startLine, QStringLiteral("unterminated dictionary"));
                if (peek() != u';')
                    return errorAt(m_line, QStringLiteral("expected ';' in a dictionary"));
                advance();
            }
        }
        return errorAt(
            m_line, QStringLiteral("unexpected character '%1' where a value should start").arg(c));
    }

    QStringView m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
};

} // namespace

Result<StringsFileParser::Table> StringsFileParser::parseText(const QString &text)
{
    // The Reader only views `text` and does not copy it; the string lives for the whole call.
    return Reader(text).run();
}

Result<StringsFileParser::Table> StringsFileParser::parse(const QByteArray &bytes)
{
    const auto starts = [&bytes](std::initializer_list<unsigned char> bom) {
        if (bytes.size() < qsizetype(bom.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char b : bom)
            if (static_cast<unsigned char>(bytes[i++]) != b)
                return false;
        return true;
    };

    // After the two BOM bytes the body must hold whole 16-bit units.
    if (starts({ 0xFF, 0xFE }) || starts({ 0xFE, 0xFF })) {
        const bool little = starts({ 0xFF, 0xFE });
        const QByteArray body = bytes.mid(2);
        if (body.size() % 2 != 0)
            return errorAt(1, QStringLiteral("UTF-16 text with an odd number of bytes"));
        QString text(body.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            // In little-endian order the low byte comes first: FF FE 41 00 and FE FF 00 41 both
            // decode to 'A'.
            const auto lo = static_cast<unsigned char>(body[2 * i + (little ? 0 : 1)]);
            const auto hi = static_cast<unsigned char>(body[2 * i + (little ? 1 : 0)]);
            text[i] = QChar(char16_t((hi << 8) | lo));
        }
        return parseText(text);
    }

    QByteArray body = bytes;
    // Without a BOM, a NUL byte is taken as a sign of UTF-16 without a byte order mark and
    // rejected.
    if (starts({ 0xEF, 0xBB, 0xBF }))
        body = bytes.mid(3);
    else if (bytes.contains('\0'))
        return errorAt(
            1, QStringLiteral("NUL bytes in UTF-8 text (UTF-16 needs a byte order mark)"));
    const qsizetype bad = firstInvalidUtf8(body);
    if (bad >= 0) {
        // The line is the count of '\n' bytes before the bad byte, plus 1.
        const int line = int(body.left(bad).count('\n')) + 1;
        // The offset is counted within body, so it is measured after any stripped UTF-8 BOM.
        return errorAt(line, QStringLiteral("malformed UTF-8 at byte %1").arg(bad));
    }
    return parseText(QString::fromUtf8(body));
}

Result<QHash<QString, QString>> StringsFileParser::readTextTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::file(QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll can fail after a successful open, so the device error is checked again.
    if (file.error() != QFileDevice::NoError)
        return Error::file(QStringLiteral("%1: %2").arg(path, file.errorString()));

    auto parsed = parse(bytes);
    if (!parsed) {
        Error error = parsed.error();
        // The file path is put in front of the detail; code keeps the line number.
        error.detail = path + QStringLiteral(": ") + error.detail;
        return error;
    }
    // Only the first non-text key is reported, with the line of its value.
    if (!parsed->nonTextKeys.isEmpty()) {
        Error error = errorAt(parsed->nonTextLines.first(),
            QStringLiteral("the value of \"%1\" is not a text").arg(parsed->nonTextKeys.first()));
        error.detail = path + QStringLiteral(": ") + error.detail;
        return error;
    }
    return std::move(parsed->texts);
}

} // namespace velmora
