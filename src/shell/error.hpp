#pragma once
// Failure values shared by every module boundary: no exception crosses one.
#include <expected>
#include <string>
#include <utility>

namespace shell {

struct Error {
    std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace shell
