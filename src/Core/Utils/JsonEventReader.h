#pragma once

#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

class QIODevice;

namespace velmora {

// Reads JSON text as a stream of events, without recursion: the open containers sit on a small
// stack on the heap, and nesting deeper than a fixed limit is refused with a clear error. Every
// reader of server data goes through it, so no reply, however nested, can overflow a thread's
// stack.
//
// A fault inside one value (text that is not UTF-8, a lone surrogate escape, a control character,
// a number out of a double's range, text longer than the limit) does not stop the reading: the
// value is handed on with its fault and the handler decides. Only a fault of the structure (a
// missing quote, comma or bracket, a truncated text, anything after the value) stops it, so a
// document whose shape is sound is always read to its end.
//
// Text arrives as UTF-8 bytes with the escapes decoded. Numbers arrive as Qt's JSON reader makes
// them: an integer literal that fits 64 bits as an integer, anything else as a double.
//
// Thread: one instance on one thread; the device must not be read by anyone else meanwhile.
class JsonEventReader
{
public:
    enum class Fault {
        None,
        BadText, // not UTF-8, a lone surrogate, a control character or an unknown escape
        BadNumber, // outside a double's range
        TooLong, // text longer than Limits::maxTextBytes (its bytes are not kept)
    };

    struct Limits
    {
        int maxDepth = 512; // open containers at once
        qint64 maxTextBytes = 16 * 1024 * 1024; // one string or key
    };

    struct Number
    {
        bool isInteger = false;
        qint64 integer = 0;
        double real = 0;
        Fault fault = Fault::None;
    };

    class Handler
    {
    public:
        virtual ~Handler();
        // Each returns false to stop the reading (the handler keeps the reason). Offsets are in
        // bytes from the start of the text: the opening bracket's, and the one after the closing.
        virtual bool startObject(qint64 offset) = 0;
        virtual bool endObject(qint64 end) = 0;
        virtual bool startArray(qint64 offset) = 0;
        virtual bool endArray(qint64 end) = 0;
        // The text's bytes are valid only during the call (they may lie in the reader's own
        // buffer): copy what is kept.
        virtual bool key(const QByteArray &utf8, Fault fault) = 0;
        virtual bool string(const QByteArray &utf8, Fault fault) = 0;
        virtual bool number(const Number &number) = 0;
        virtual bool boolean(bool value) = 0;
        virtual bool null() = 0;
        // Asked before each key or string: false when its bytes are of no use (it is still
        // checked, and its fault still told, but nothing is kept).
        virtual bool wantsText() const { return true; }
    };

    JsonEventReader(QIODevice &device, Limits limits);
    JsonEventReader(QByteArrayView text, Limits limits);
    JsonEventReader(const JsonEventReader &) = delete;
    JsonEventReader &operator=(const JsonEventReader &) = delete;

    // Reads one value and then nothing but white space to the end. Fails with
    // Error::Kind::Parse for broken structure or nesting past the limit, Error::Kind::File when
    // the device cannot be read, Error::Kind::Cancelled when the handler stopped.
    Result<void> read(Handler &handler);

    // The containers open now (while an event is handed on: the ones around it and, for a start
    // event, the one it opens).
    int depth() const { return int(m_stack.size()); }
    static QString faultText(Fault fault);

private:
    static constexpr int kEnd = -1;

    int peek();
    int take();
    qint64 offset() const;
    bool refill();
    int nextToken(); // the next character that is not white space, taken
    Result<void> syntaxError(const char *what) const;
    Result<void> readText(bool wanted, QByteArray &out, Fault &fault);
    Result<void> readNumber(int first, Number &out);
    Result<void> readLiteral(const char *rest);

    QIODevice *m_device = nullptr;
    Limits m_limits;
    QByteArray m_buffer;
    const char *m_begin = nullptr; // of the bytes in hand
    const char *m_current = nullptr;
    const char *m_end = nullptr;
    qint64 m_consumed = 0; // bytes before m_begin
    bool m_atEnd = false;
    bool m_readFailed = false;
    std::vector<char> m_stack; // '{' or '[' per open container
    QByteArray m_text; // the text being read, reused
    QByteArray m_inPlace; // or a view of it where it lies in the bytes in hand
    bool m_textIsInPlace = false;
};

} // namespace velmora
