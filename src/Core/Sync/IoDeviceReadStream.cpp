#include "Core/Sync/IoDeviceReadStream.h"

#include <QIODevice>

namespace velmora {

namespace {
// What Peek() answers at the end: the parser's own end-of-text mark.
const char kEndOfText = '\0';
} // namespace

IoDeviceReadStream::IoDeviceReadStream(QIODevice &device, qsizetype bufferSize)
    : m_device(device)
{
    m_buffer.resize(qMax<qsizetype>(bufferSize, 16));
    m_window = m_current = m_end = m_buffer.constData();
    refill();
}

void IoDeviceReadStream::refill()
{
    // Everything of the window has been taken; the end mark is never counted.
    if (m_window != &kEndOfText)
        m_consumed += m_end - m_window;
    if (!m_atEnd) {
        const qint64 got = m_device.read(m_buffer.data(), m_buffer.size());
        if (got > 0) {
            m_window = m_current = m_buffer.constData();
            m_end = m_current + got;
            return;
        }
        m_readFailed = got < 0;
        m_atEnd = true;
    }
    m_window = m_current = &kEndOfText;
    m_end = m_current + 1;
}

} // namespace velmora
