#include "commands/command.hpp"
#include "platform/standard_output.hpp"

namespace zel {

Answer app_log(Call& call) {
    Arguments args("app_log", call.body);
    auto msg = args.string("msg");
    if (!msg) return Answer::fail(msg.error());
    // The message goes out exactly as received: no escaping, trimming or time stamp.
    platform::write_standard_output_line("[zel] " + *msg);
    return Answer::ok();
}

}  // namespace zel
