// Result type of the image codecs: a value or an error with a code and a readable message.
// No function of this layer throws; every failure comes back as an Error.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ztq::imageio {

enum class ErrorCode {
    InvalidArgument,  // the caller's bitmap, size or option is not valid
    Unsupported,      // a depth, layout or format this layer does not handle
    TooLarge,         // past a library's page limit or the decoded-size limit
    Corrupt,          // damaged, truncated or lying file content
    NotFound,         // no such file or folder
    IoError,          // the system refused to read or write
    OutOfMemory,
};

struct Error {
    ErrorCode code;
    std::string message;
};

const char* errorCodeName(ErrorCode code);

template <class T = std::monostate>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

using Status = Result<>;

inline Status success() {
    return std::monostate{};
}

inline Error makeError(ErrorCode code, std::string message) {
    return Error{code, std::move(message)};
}

}  // namespace ztq::imageio
