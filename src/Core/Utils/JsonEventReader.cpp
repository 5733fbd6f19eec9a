/*
 * Streams JSON from a device or a byte view into Handler callbacks. read() runs an explicit state
 * machine over the tokens from nextToken(), and keeps a '{' or '[' in m_stack for each open
 * container instead of recursing. Strings go through readText(), numbers through readNumber() and
 * literals through readLiteral(). All byte access goes through peek(), take() and refill(), which
 * slide the window m_begin..m_end over the device buffer; m_consumed lets offset() count from the
 * start of the text. The view constructor marks the text as already at its end, so refill() never
 * reads for it.
 */
#include "Core/Utils/JsonEventReader.h"

#include <QIODevice>
#include <QtNumeric>

#include <cstring>

namespace velmora {

JsonEventReader::Handler::~Handler() = default;

namespace {

// The size of one device read; text handed on in place must lie inside one fill, so a longer run
// is copied.
constexpr qsizetype kDeviceBuffer = 256 * 1024;
// Longer numbers are of no use to anyone: the digits are still checked, not kept.
constexpr qsizetype kMaxNumberChars = 512;

bool isJsonSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

int hexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The end of the run of printable ASCII that is neither a quote nor a backslash: most of a
// document's bytes, so eight are tested at a time.
const char *plainRunEnd(const char *p, const char *end)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    // Nonzero exactly when some byte of v is zero; xor with a repeated byte turns each matching
    // byte into zero.
    const auto hasZeroByte = [](quint64 v) { return (v - ones) & ~v & highs; };
    while (end - p >= 8) {
        quint64 word;
        // Copied into a word, so no unaligned load is made.
        std::memcpy(&word, p, sizeof word);
        // A byte below 0x20 or at/above 0x80 (the high bit, or a borrow from subtracting 0x20),
        // a quote, a backslash: any of them stops the run somewhere in these eight.
        const quint64 stop = (word & highs) | ((word - 0x20 * ones) & ~word & highs)
            | hasZeroByte(word ^ (quint64('"') * ones))
            | hasZeroByte(word ^ (quint64('\\') * ones));
        if (stop)
            break;
        p += 8;
    }
    // Finds the exact stopping byte inside the word that tripped the test, and handles the last
    // fewer than eight bytes.
    while (p < end) {
        const uchar b = uchar(*p);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\')
            break;
        ++p;
    }
    return p;
}

// Encodes a code point as one to four UTF-8 bytes; readText() passes only non-surrogate values up
// to U+10FFFF. Example: U+00E9 gives 0xC3 0xA9.
void appendUtf8(QByteArray &out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xc0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.append(char(0xe0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    } else {
        out.append(char(0xf0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3f)));
        out.append(char(0x80 | ((code >> 6) & 0x3f)));
        out.append(char(0x80 | (code & 0x3f)));
    }
}

} // namespace

JsonEventReader::JsonEventReader(QIODevice &device, Limits limits)
    : m_device(&device)
    , m_limits(limits)
{
    // The window starts empty (m_current == m_end), so the first peek() or take() triggers a read.
    m_buffer.resize(kDeviceBuffer);
    m_begin = m_current = m_end = m_buffer.constData();
}

JsonEventReader::JsonEventReader(QByteArrayView text, Limits limits)
    : m_limits(limits)
{
    // The reader points into the caller's bytes, which must stay alive and unchanged while it
    // reads.
    m_begin = m_current = text.data();
    m_end = m_current + text.size();
    m_atEnd = true;
}

QString JsonEventReader::faultText(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return QString();
    case Fault::BadText:
        return QStringLiteral("text that is not valid UTF-8 or has a bad escape");
    case Fault::BadNumber:
        return QStringLiteral("a number out of range");
    case Fault::TooLong:
        return QStringLiteral("text over the length limit");
    }
    return QString();
}

bool JsonEventReader::refill()
{
    // The whole window counts as consumed before it is replaced, so offset() stays continuous
    // across fills. On failure the window is left empty at its old end.
    m_consumed += m_end - m_begin;
    m_begin = m_current = m_end;
    if (m_atEnd || !m_device)
        return false;
    const qint64 got = m_device->read(m_buffer.data(), m_buffer.size());
    if (got <= 0) {
        // A zero read ends the text. A negative one also records the failure, which syntaxError()
        // then reports as a file error.
        m_readFailed = got < 0;
        m_atEnd = true;
        return false;
    }
    m_begin = m_current = m_buffer.constData();
    m_end = m_current + got;
    return true;
}

int JsonEventReader::peek()
{
    if (m_current == m_end && !refill())
        return kEnd;
    return uchar(*m_current);
}

int JsonEventReader::take()
{
    if (m_current == m_end && !refill())
        return kEnd;
    return uchar(*m_current++);
}

qint64 JsonEventReader::offset() const
{
    // Example: 262144 bytes from earlier fills and m_current 10 past m_begin give 262154.
    return m_consumed + (m_current - m_begin);
}

int JsonEventReader::nextToken()
{
    for (;;) {
        while (m_current < m_end) {
            const int c = uchar(*m_current++);
            if (!isJsonSpace(c))
                return c;
        }
        if (!refill())
            return kEnd;
    }
}

Result<void> JsonEventReader::syntaxError(const char *what) const
{
    // A failed read shows up as an early end of text, so it is reported as a file error rather
    // than a parse error.
    if (m_readFailed)
        return Error::file(
            QStringLiteral("the text could not be read: ") + m_device->errorString());
    return Error::parse(QStringLiteral("not valid JSON: %1 at byte %2")
                            .arg(QLatin1String(what))
                            .arg(qMax<qint64>(offset() - 1, 0)));
}

Result<void> JsonEventReader::read(Handler &handler)
{
    // Value expects any value. ValueOrEndArray also accepts ']' right after '['. KeyOrEndObject
    // also accepts '}' right after '{'. Key, used after a comma, refuses '}', so a trailing comma
    // fails. Colon follows a key, CommaOrEnd follows a value inside a container, and Done follows
    // the top-level value.
    enum class State { Value, ValueOrEndArray, KeyOrEndObject, Key, Colon, CommaOrEnd, Done };
    const Result<void> cancelled = Error { Error::Kind::Cancelled,
        QStringLiteral("stopped by the reader's handler"), {}, 0 };
    // Each read starts with no open containers.
    m_stack.clear();

    // A byte order mark is no part of the text.
    if (peek() == 0xef) {
        const char *at = m_current;
        if (m_end - at >= 3 && uchar(at[1]) == 0xbb && uchar(at[2]) == 0xbf)
            m_current += 3;
    }

    State state = State::Value;
    // A value that completes with no container open finishes the document.
    auto afterValue = [&] { return m_stack.empty() ? State::Done : State::CommaOrEnd; };
    // The stack is popped before the handler is called, so depth() during an end event counts only
    // the containers around it. The end offset is one past the closing bracket, since nextToken()
    // has taken it.
    auto close = [&](int c) -> bool {
        m_stack.pop_back();
        const qint64 end = offset();
        const bool go = c == '}' ? handler.endObject(end) : handler.endArray(end);
        state = afterValue();
        return go;
    };

    for (;;) {
        const int c = nextToken();
        // An end of text is a structural error in every state but Done.
        if (c == kEnd && state != State::Done)
            return syntaxError("the text ends early");
        switch (state) {
        case State::Done:
            if (c == kEnd)
                return m_readFailed ? syntaxError("") : Result<void>();
            return syntaxError("more text after the value");
        case State::Colon:
            if (c != ':')
                return syntaxError("a colon expected");
            state = State::Value;
            continue;
        case State::CommaOrEnd: {
            const char open = m_stack.back();
            if (c == ',') {
                // After a comma, an object needs a key (State::Key refuses '}') and an array needs
                // a value (State::Value refuses ']').
                state = open == '{' ? State::Key : State::Value;
                continue;
            }
            if ((open == '{' && c == '}') || (open == '[' && c == ']')) {
                if (!close(c))
                    return cancelled;
                continue;
            }
            return syntaxError(open == '{' ? "a comma or '}' expected" : "a comma or ']' expected");
        }
        case State::KeyOrEndObject:
        case State::Key: {
            if (c == '}' && state == State::KeyOrEndObject) {
                if (!close(c))
                    return cancelled;
                continue;
            }
            if (c != '"')
                return syntaxError("a key expected");
            Fault fault = Fault::None;
            // The handler decides whether the bytes are kept; m_text is reused from one text to
            // the next.
            if (Result<void> r = readText(handler.wantsText(), m_text, fault); !r.ok())
                return r;
            // An in-place view points into the reader's buffer and is valid only during this call.
            if (!handler.key(m_textIsInPlace ? m_inPlace : m_text, fault))
                return cancelled;
            state = State::Colon;
            continue;
        }
        case State::Value:
        case State::ValueOrEndArray:
            break;
        }

        // A value.
        if (c == ']' && state == State::ValueOrEndArray) {
            if (!close(c))
                return cancelled;
            continue;
        }
        switch (c) {
        case '{':
        case '[': {
            // Depth is checked before the push: with maxDepth 512, the 513th nested opening
            // bracket fails.
            if (int(m_stack.size()) >= m_limits.maxDepth)
                return Error::parse(QStringLiteral("not read: nested deeper than %1 at byte %2")
                                        .arg(m_limits.maxDepth)
                                        .arg(offset() - 1));
            m_stack.push_back(char(c));
            // The offset of the bracket itself, which nextToken() has already taken.
            const qint64 at = offset() - 1;
            if (!(c == '{' ? handler.startObject(at) : handler.startArray(at)))
                return cancelled;
            state = c == '{' ? State::KeyOrEndObject : State::ValueOrEndArray;
            continue;
        }
        case '"': {
            Fault fault = Fault::None;
            if (Result<void> r = readText(handler.wantsText(), m_text, fault); !r.ok())
                return r;
            if (!handler.string(m_textIsInPlace ? m_inPlace : m_text, fault))
                return cancelled;
            break;
        }
        case 't':
            if (Result<void> r = readLiteral("rue"); !r.ok())
                return r;
            if (!handler.boolean(true))
                return cancelled;
            break;
        case 'f':
            if (Result<void> r = readLiteral("alse"); !r.ok())
                return r;
            if (!handler.boolean(false))
                return cancelled;
            break;
        case 'n':
            if (Result<void> r = readLiteral("ull"); !r.ok())
                return r;
            if (!handler.null())
                return cancelled;
            break;
        default: {
            if (c != '-' && !isDigit(c))
                return syntaxError("a value expected");
            Number number;
            if (Result<void> r = readNumber(c, number); !r.ok())
                return r;
            if (!handler.number(number))
                return cancelled;
            break;
        }
        }
        state = afterValue();
    }
}

Result<void> JsonEventReader::readLiteral(const char *rest)
{
    // nextToken() took the first letter, and the rest is compared byte by byte. kEnd (-1) never
    // matches, so a truncated literal is also a syntax error.
    for (const char *p = rest; *p; ++p) {
        if (take() != uchar(*p))
            return syntaxError("a misspelt true, false or null");
    }
    return {};
}

Result<void> JsonEventReader::readNumber(int first, Number &out)
{
    // Holds up to kMaxNumberChars characters. A longer number is still checked to its end but is
    // handed on with Fault::BadNumber.
    char digits[kMaxNumberChars + 1];
    qsizetype length = 0;
    bool tooLong = false;
    bool integral = true;
    auto keep = [&](int c) {
        if (length < kMaxNumberChars)
            digits[length++] = char(c);
        else
            tooLong = true;
    };
    auto digitRun = [&]() -> bool {
        if (!isDigit(peek()))
            return false;
        while (isDigit(peek()))
            keep(take());
        return true;
    };

    int c = first;
    keep(c);
    if (c == '-') {
        c = take();
        if (!isDigit(c))
            return syntaxError("a digit expected");
        keep(c);
    }
    // A leading zero takes no more digits, so in "012" the number is 0 and the '1' then fails as
    // misplaced text.
    if (c != '0')
        digitRun();
    if (peek() == '.') {
        integral = false;
        keep(take());
        if (!digitRun())
            return syntaxError("a digit expected");
    }
    if (peek() == 'e' || peek() == 'E') {
        integral = false;
        keep(take());
        // The exponent's sign is optional; its digits are not.
        if (peek() == '+' || peek() == '-')
            keep(take());
        if (!digitRun())
            return syntaxError("a digit expected");
    }
    if (tooLong) {
        out.fault = Fault::BadNumber;
        return {};
    }
    // As Qt's own reader: an integer literal that fits stays an integer, the rest is a double.
    const QByteArray text = QByteArray::fromRawData(digits, length);
    bool ok = false;
    if (integral) {
        // toLongLong() fails on overflow, so 9223372036854775808 falls through to a double.
        const qint64 n = text.toLongLong(&ok);
        if (ok) {
            out.isInteger = true;
            out.integer = n;
            return {};
        }
    }
    const double d = text.toDouble(&ok);
    // A value that cannot be read or is not finite, such as 1e999, is handed on with
    // Fault::BadNumber instead of stopping the read.
    if (!ok || !qIsFinite(d)) {
        out.fault = Fault::BadNumber;
        return {};
    }
    out.real = d;
    return {};
}

Result<void> JsonEventReader::readText(bool wanted, QByteArray &out, Fault &fault)
{
    // The usual text, plain ASCII to its closing quote within the bytes in hand, is handed on
    // where it lies, without a copy.
    m_textIsInPlace = false;
    if (wanted) {
        const char *run = m_current;
        const char *end = plainRunEnd(run, m_end);
        // The fast path needs three things: the text is wanted, the run ends on a quote inside the
        // window, and it is within the limit. A run that reaches the window's end, or meets an
        // escape or a non-ASCII byte, goes to the copying loop, which starts again from m_current.
        if (end < m_end && *end == '"' && end - run <= m_limits.maxTextBytes) {
            m_inPlace = QByteArray::fromRawData(run, end - run);
            m_textIsInPlace = true;
            // Past the closing quote.
            m_current = end + 1;
            return {};
        }
    }
    // Emptied, not cleared: the buffer is kept for the next text (clear() frees it, which cost
    // an allocation per key and string of every document).
    out.resize(0);
    // Counted even when the bytes are not kept, so TooLong is still found for unwanted text.
    qint64 length = 0; // decoded bytes, kept or not
    char16_t pendingHigh = 0; // a high surrogate escape waiting for its low half
    // Once over the limit, TooLong replaces None or BadText, and keeping stops for the rest of the
    // text.
    auto overLimit = [&] {
        if (length <= m_limits.maxTextBytes)
            return;
        if (fault == Fault::None || fault == Fault::BadText)
            fault = Fault::TooLong;
        wanted = false;
        out = QByteArray(); // its memory goes too
    };
    auto badText = [&] {
        if (fault == Fault::None)
            fault = Fault::BadText;
    };
    // A high surrogate escape not followed at once by a low one becomes a BadText fault, checked
    // before each other piece of text.
    auto lonePending = [&] {
        if (pendingHigh) {
            badText();
            pendingHigh = 0;
        }
    };

    for (;;) {
        // The plain run: printable ASCII up to a quote, a backslash or another byte.
        const char *run = m_current;
        m_current = plainRunEnd(m_current, m_end);
        if (m_current > run) {
            lonePending();
            length += m_current - run;
            if (wanted)
                out.append(run, m_current - run);
            overLimit();
        }
        // The string may span fills: refill and go on scanning.
        if (m_current == m_end) {
            if (!refill())
                return syntaxError("the text ends inside a string");
            continue;
        }

        const int c = take();
        if (c == '"') {
            lonePending();
            return {};
        }
        // A raw control character is a fault, but the string goes on.
        if (c < 0x20) {
            lonePending();
            badText();
            continue;
        }
        if (c == '\\') {
            const int e = take();
            if (e == kEnd)
                return syntaxError("the text ends inside a string");
            char32_t code = 0;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                code = char32_t(e);
                break;
            case 'b':
                code = '\b';
                break;
            case 'f':
                code = '\f';
                break;
            case 'n':
                code = '\n';
                break;
            case 'r':
                code = '\r';
                break;
            case 't':
                code = '\t';
                break;
            case 'u': {
                int value = 0;
                int digits = 0;
                for (int h = hexDigit(peek()); digits < 4 && h >= 0; h = hexDigit(peek())) {
                    take();
                    value = value * 16 + h;
                    ++digits;
                }
                if (digits < 4) {
                    lonePending();
                    badText();
                    continue;
                }
                code = char32_t(value);
                if (code >= 0xdc00 && code <= 0xdfff) {
                    // A low half with no high half before it is BadText.
                    if (!pendingHigh) {
                        badText();
                        continue;
                    }
                    code = 0x10000 + ((char32_t(pendingHigh) - 0xd800) << 10) + (code - 0xdc00);
                    pendingHigh = 0;
                } else if (code >= 0xd800 && code <= 0xdbff) {
                    lonePending();
                    pendingHigh = char16_t(code);
                    continue;
                } else {
                    lonePending();
                }
                break;
            }
            default:
                lonePending();
                badText();
                continue;
            }
            if (e != 'u')
                lonePending();
            const qsizetype before = out.size();
            if (wanted) {
                appendUtf8(out, code);
                length += out.size() - before;
            } else {
                // The same byte count that appendUtf8() would write.
                length += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
            }
            overLimit();
            continue;
        }

        // A byte of 0x80 or more: one UTF-8 sequence, checked strictly (no overlong forms, no
        // surrogates, nothing past U+10FFFF).
        lonePending();
        int more = 0;
        char32_t code = 0;
        char32_t least = 0;
        // Lead bytes 0xC0 and 0xC1 only start overlong forms, and those above 0xF4 go past
        // U+10FFFF. They fall to badText, as does a continuation byte 0x80–0xBF on its own.
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
            code = char32_t(c & 0x1f);
            least = 0x80;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            code = char32_t(c & 0x0f);
            least = 0x800;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            code = char32_t(c & 0x07);
            least = 0x10000;
        } else {
            badText();
            continue;
        }
        char bytes[4] = { char(c), 0, 0, 0 };
        bool good = true;
        for (int i = 1; i <= more; ++i) {
            const int n = peek();
            if (n == kEnd)
                return syntaxError("the text ends inside a string");
            if ((n & 0xc0) != 0x80) {
                good = false; // the byte is read again on its own
                break;
            }
            take();
            bytes[i] = char(n);
            code = (code << 6) | char32_t(n & 0x3f);
        }
        // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80 decodes to
        // 0xD800, a surrogate.
        if (!good || code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            badText();
            continue;
        }
        // The checked bytes are kept exactly as they came.
        length += more + 1;
        if (wanted)
            out.append(bytes, more + 1);
        overLimit();
    }
}

} // namespace velmora
