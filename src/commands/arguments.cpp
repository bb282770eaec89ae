#include "commands/arguments.hpp"

namespace zel {
namespace {

// A command's failure is the text alone.
template <class T>
std::expected<T, std::string> text_failure(shell::Result<T> value) {
    if (!value) return std::unexpected(std::move(value.error().message));
    return std::move(*value);
}

}  // namespace

Arguments::Arguments(std::string_view command, std::string_view body)
    : args_(body, " for command `" + std::string(command) + "`") {}

std::expected<std::string, std::string> Arguments::string(std::string_view key) const {
    return text_failure(args_.string(key));
}

std::expected<bool, std::string> Arguments::boolean(std::string_view key) const {
    return text_failure(args_.boolean(key));
}

std::expected<nlohmann::json, std::string> Arguments::any(std::string_view key) const {
    return text_failure(args_.any(key));
}

}  // namespace zel
