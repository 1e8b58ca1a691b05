#pragma once

#include <utility>
#include <variant>

// A value or an error, for operations that can fail (C++20 has no std::expected).
// The error type is usually an enumeration or a small struct with a name for log lines.
template<typename T, typename E>
class Result
{
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Reading the wrong side is a programming error; std::get checks it.
    T &value() & { return std::get<0>(m_storage); }
    const T &value() const & { return std::get<0>(m_storage); }
    T &&value() && { return std::get<0>(std::move(m_storage)); }
    const E &error() const { return std::get<1>(m_storage); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    template<std::size_t I, typename V>
    Result(std::in_place_index_t<I> index, V &&v) : m_storage(index, std::forward<V>(v)) { }

    std::variant<T, E> m_storage;
};

// Shorthand so `return Failure(FileLoaderError::unreadable);` reads like the thrown error it replaces.
template<typename E>
struct Failure
{
    E error;
    explicit Failure(E e) : error(std::move(e)) { }
    template<typename T>
    operator Result<T, E>() && { return Result<T, E>::failure(std::move(error)); }
};
