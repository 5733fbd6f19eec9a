#include "Core/Utils/JsonObjectPeek.h"

namespace velmora {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Cursor
{
    const char *p;
    const char *end;

    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }
    bool at(char c) const { return p < end && *p == c; }

    // At an opening quote: steps over the string. `escaped` tells whether it holds a backslash.
    bool string(QByteArrayView &bytes, bool &escaped)
    {
        const char *start = ++p;
        escaped = false;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                bytes = QByteArrayView(start, p - start);
                ++p;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                if (end - p < 2)
                    return false;
                p += 2;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            ++p;
        }
        return false;
    }

    // At '{' or '[': steps over the whole container, brackets matched.
    bool container()
    {
        std::vector<char> open { *p };
        ++p;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                QByteArrayView ignored;
                bool escaped = false;
                if (!string(ignored, escaped))
                    return false;
                continue;
            }
            if (c == '{' || c == '[') {
                open.push_back(c);
            } else if (c == '}' || c == ']') {
                if ((c == '}') != (open.back() == '{'))
                    return false;
                open.pop_back();
                if (open.empty()) {
                    ++p;
                    return true;
                }
            }
            ++p;
        }
        return false;
    }

    // A number or a literal: the bytes up to the next separator.
    bool scalar()
    {
        const char *start = p;
        while (p < end && *p != ',' && *p != '}' && *p != ']' && !isSpace(*p)) {
            const char c = *p;
            if (c == '"' || c == '{' || c == '[' || c == ':')
                return false;
            ++p;
        }
        return p > start;
    }
};

} // namespace

JsonObjectPeek::JsonObjectPeek(const QList<QByteArray> &keys)
    : m_keys(keys)
{
    m_index.reserve(size_t(m_keys.size()) * 2);
    for (int i = 0; i < m_keys.size(); ++i) {
        const QByteArray &key = m_keys.at(i);
        m_index.emplace(std::string_view(key.constData(), size_t(key.size())), i);
        if (key.isEmpty())
            continue;
        m_firstByte[uchar(key.at(0))] = true;
        m_shortest = m_longest < 0 ? key.size() : qMin(m_shortest, key.size());
        m_longest = qMax(m_longest, key.size());
    }
}

int JsonObjectPeek::find(QByteArrayView key) const
{
    if (key.isEmpty()) {
        const auto found = m_index.find(std::string_view());
        return found == m_index.end() ? -1 : found->second;
    }
    if (!m_firstByte[uchar(key.at(0))] || key.size() < m_shortest || key.size() > m_longest)
        return -1;
    const auto found = m_index.find(std::string_view(key.data(), size_t(key.size())));
    return found == m_index.end() ? -1 : found->second;
}

bool JsonObjectPeek::read(QByteArrayView text, std::vector<Member> &members) const
{
    members.assign(m_keys.size(), Member());
    Cursor c { text.data(), text.data() + text.size() };
    c.skipSpace();
    if (!c.at('{'))
        return false;
    ++c.p;
    c.skipSpace();
    if (c.at('}')) {
        ++c.p;
        c.skipSpace();
        return c.p == c.end;
    }
    for (;;) {
        if (!c.at('"'))
            return false;
        QByteArrayView key;
        bool escaped = false;
        if (!c.string(key, escaped) || escaped)
            return false; // an escaped key could spell a wanted one
        c.skipSpace();
        if (!c.at(':'))
            return false;
        ++c.p;
        c.skipSpace();
        if (c.p >= c.end)
            return false;

        const int found = find(key);
        Member *wanted = found < 0 ? nullptr : &members[size_t(found)];
        const char first = *c.p;
        if (first == '"') {
            QByteArrayView value;
            if (!c.string(value, escaped))
                return false;
            if (wanted) {
                if (escaped)
                    return false;
                *wanted = Member { Member::Kind::Text, value };
            }
        } else if (first == '{' || first == '[') {
            if (!c.container())
                return false;
            if (wanted)
                *wanted = Member { Member::Kind::Other, {} };
        } else {
            if (!c.scalar())
                return false;
            if (wanted)
                *wanted = Member { Member::Kind::Other, {} };
        }

        c.skipSpace();
        if (c.at(',')) {
            ++c.p;
            c.skipSpace();
            continue;
        }
        if (c.at('}')) {
            ++c.p;
            c.skipSpace();
            return c.p == c.end;
        }
        return false;
    }
}

} // namespace velmora
