#pragma once
// Failure values shared by every module boundary: no exception crosses one.
#include <expected>
#include <string>
#include <utility>

namespace base {

struct Error {
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

// The failure of `result`, to be returned by a caller whose own result has another value
// type: `if (!value) return base::failure_of(value);`.
template <class T>
std::unexpected<Error> failure_of(const Result<T>& result) {
    return std::unexpected(result.error());
}

}  // namespace base

// Returns the failure of `expression` from the enclosing function, which returns some
// Result; its value, if any, is dropped. A plain statement, so every compiler takes it.
#define ZEL_TRY(expression)                                                          \
    do {                                                                             \
        if (auto zel_try_result_ = (expression); !zel_try_result_)                   \
            return std::unexpected(std::move(zel_try_result_).error());              \
    } while (false)
