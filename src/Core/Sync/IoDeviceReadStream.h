#pragma once

#include <QByteArray>

#include <cstddef>

class QIODevice;

namespace velmora {

// A read-only character stream over a QIODevice in the shape RapidJSON's SAX reader expects
// (Peek, Take, Tell; the Put* members are never called on an input stream). It holds one buffer of
// `bufferSize` bytes, so a document of any size is read with constant memory.
//
// The end of the device, and a read error, look like the end of the text: the parser then stops
// with an error (a truncated document), and readFailed() tells the two apart.
//
// Thread: one thread at a time; the device must not be read by anyone else meanwhile.
class IoDeviceReadStream
{
public:
    typedef char Ch;

    explicit IoDeviceReadStream(QIODevice &device, qsizetype bufferSize = 256 * 1024);
    IoDeviceReadStream(const IoDeviceReadStream &) = delete;
    IoDeviceReadStream &operator=(const IoDeviceReadStream &) = delete;

    Ch Peek() const { return *m_current; }
    Ch Take()
    {
        const Ch c = *m_current;
        if (m_current + 1 < m_end)
            ++m_current;
        else
            refill();
        return c;
    }
    std::size_t Tell() const { return std::size_t(m_consumed + (m_current - m_window)); }

    Ch *PutBegin() { return nullptr; }
    void Put(Ch) { }
    void Flush() { }
    std::size_t PutEnd(Ch *) { return 0; }

    bool readFailed() const { return m_readFailed; }

private:
    void refill();

    QIODevice &m_device;
    QByteArray m_buffer;
    const char *m_window = nullptr; // start of the bytes being read: the buffer, or the end mark
    const char *m_current = nullptr;
    const char *m_end = nullptr;
    qint64 m_consumed = 0; // bytes before m_window
    bool m_atEnd = false;
    bool m_readFailed = false;
};

} // namespace velmora
