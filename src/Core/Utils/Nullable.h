#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace velmora {

// An optional text or date held in the size of the value alone: absence is the value's own null
// state (QString::isNull(), QDateTime::isNull()). A present empty text is kept as a non-null
// empty one, so "absent" and "empty" stay apart; a null date has no present form and reads as
// absent. Meant for fields of objects there are very many of (the task cache's nodes), where
// std::optional's flag and padding would add a quarter to each object.
template <typename T>
class Nullable
{
public:
    Nullable() = default;
    Nullable(std::nullopt_t) {}
    Nullable(const std::optional<T> &value) { *this = value; }
    Nullable(T value) { assign(std::move(value)); }

    Nullable &operator=(std::nullopt_t)
    {
        m_value = T();
        return *this;
    }
    Nullable &operator=(const std::optional<T> &value)
    {
        if (value)
            assign(*value);
        else
            m_value = T();
        return *this;
    }
    Nullable &operator=(T value)
    {
        assign(std::move(value));
        return *this;
    }

    bool has_value() const { return !m_value.isNull(); }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return m_value; }
    const T *operator->() const { return &m_value; }
    T value_or(T fallback) const { return has_value() ? m_value : std::move(fallback); }
    void reset() { m_value = T(); }

    std::optional<T> optional() const { return has_value() ? std::optional<T>(m_value) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const Nullable &a, const Nullable &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_value == b.m_value);
    }
    friend bool operator==(const Nullable &a, const std::optional<T> &b) { return a.optional() == b; }

private:
    void assign(T value)
    {
        if constexpr (std::is_same_v<T, QString>) {
            if (value.isNull())
                value = QStringLiteral("");
        }
        m_value = std::move(value);
    }

    T m_value;
};

} // namespace velmora
