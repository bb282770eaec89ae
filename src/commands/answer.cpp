/*
 * Turns a handler's finished result into the shell's reply; it works on an rvalue because it moves
 * the file or bytes out, so convert an answer once.
 */
#include "commands/answer.hpp"

namespace zel {

shell::Reply Answer::to_reply() && {
    switch (kind) {
    case Kind::bytes:
        if (file) return shell::Reply::bytes(std::move(*file));
        return shell::Reply::bytes(std::move(bytes));
    case Kind::failure:
        return shell::Reply::failure(value);
    case Kind::value:
        break;
    }
    auto text = shell::to_json_text(value);
    if (!text) return shell::Reply::failure(text.error().message);
    return {200, "application/json", std::move(*text)};
}

}  // namespace zel
