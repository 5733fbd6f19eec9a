#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace velmora {

// Why an operation failed. `domain` and `code` carry the server's or a subsystem's numbering
// (for example "SDSoapRequestErrorDomain" and a server error code); `detail` is for the log.
struct Error
{
    enum class Kind { Database, Network, Server, File, Parse, InvalidArgument, Cancelled, Other };

    Kind kind = Kind::Other;
    QString detail;
    QString domain;
    int code = 0;

    static Error database(QString detail) { return {Kind::Database, std::move(detail), {}, 0}; }
    static Error file(QString detail) { return {Kind::File, std::move(detail), {}, 0}; }
    static Error parse(QString detail) { return {Kind::Parse, std::move(detail), {}, 0}; }
    static Error invalid(QString detail)
    {
        return {Kind::InvalidArgument, std::move(detail), {}, 0};
    }
    static Error inDomain(Kind kind, QString domain, int code, QString detail)
    {
        return {kind, std::move(detail), std::move(domain), code};
    }
};

// A value or the reason there is none.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_data); }
    T &value() & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }
    const Error &error() const { return std::get<1>(m_data); }

private:
    std::variant<T, Error> m_data;
};

// Success without a value, or the reason it failed.
template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace velmora
