#pragma once
// Large bodies cross between the page and the application in parts. The engine holds a
// request's whole body in this process before a scheme handler can read any of it, and
// reads an answer from its stream as fast as the stream gives, queueing what the page has
// not taken yet, also in this process. A body of a gigabyte would thus cost a gigabyte
// here, whatever the handler does with it. In parts of `body_part_size`, the engine never
// holds more than a part or two at once:
//
// - A call whose bytes are larger than a part is sent as a series of requests, each with
//   the header "x-zel-part: <id> <offset> <total>"; every part passes the gate like a whole
//   call. The parts are collected here (in a file past the in-memory threshold, see
//   file_body.hpp) and the call runs with the whole body once the last one is in; until
//   then each part is answered 204.
// - An answer kept in a file and larger than a part is answered with its status, type and
//   the header "x-zel-parts: <id> <size>" and no body; the page script then fetches
//   "<bridge>/.part/<id>/<offset>" for each part and puts the bytes together.
//
// Parts belong to the origin and window that made the call. What no one asks for within
// `idle_limit` (the page went away, a script stopped midway) is dropped, and with it its
// file. Only the main thread uses a PartTransfers.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/file_body.hpp"
#include "shell/error.hpp"

namespace shell {

// 4 MiB: a part costs one round trip of the bridge (well under a millisecond) and is
// copied a few times inside the engine, so larger parts save little time and smaller ones
// little memory. The page script splits at the same size.
inline constexpr std::size_t body_part_size = std::size_t(4) << 20;

// "<id> <offset> <total>": the id is 1 to 64 letters and digits, the numbers decimal.
struct PartHeader {
    std::string id;
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
};
std::optional<PartHeader> parse_part_header(std::string_view value);

// "<id>/<offset>", what follows "/.part/" in the path of a request for a part of an answer.
// The id is checked when the answer is looked up.
struct PartPath {
    std::string_view id;
    std::uint64_t offset = 0;
};
std::optional<PartPath> parse_part_path(std::string_view rest);

class PartTransfers {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto idle_limit = std::chrono::seconds(10);
    // Transfers open at once, each way, for one owner (an origin in a window): more are
    // refused until some end, so that one document holding its transfers open, a byte at
    // a time, takes no slot from another. `max_open` bounds them all together.
    static constexpr std::size_t max_open_per_owner = 8;
    static constexpr std::size_t max_open = 256;

    // Adds one part of a call's body; `owner` names the origin and window, `operation` the
    // call the body is for: a part sent for another operation than the first part was
    // fails. Returns the whole body once the last part is in, and nothing before. Parts
    // come in order; one that does not continue its body, or a body larger than `limit`,
    // fails and drops the body. `file_threshold` is the collector's in-memory threshold.
    Result<std::optional<BodyCollector>> add_part(const std::string& owner, std::string_view operation,
                                                  const PartHeader& part,
                                                  std::string_view bytes, std::uint64_t limit,
                                                  std::size_t file_threshold, Clock::time_point now);

    // Keeps an answer's body for its parts to be fetched; returns the id to fetch them by.
    Result<std::string> keep_answer(const std::string& owner, FileBody body, Clock::time_point now);
    // The part of a kept answer that starts at `offset`; the answer is dropped after its
    // last part was read.
    Result<std::string> answer_part(const std::string& owner, std::string_view id, std::uint64_t offset,
                                    Clock::time_point now);

    // Drops what has been idle longer than idle_limit.
    void purge(Clock::time_point now);
    bool empty() const { return uploads_.empty() && answers_.empty(); }

private:
    struct Upload {
        std::string owner;
        std::string operation;
        std::uint64_t total = 0;
        BodyCollector body;
        Clock::time_point touched;
    };
    struct Kept {
        std::string owner;
        FileBody body;
        Clock::time_point touched;
    };
    std::map<std::string, Upload, std::less<>> uploads_;  // by owner + "\n" + id
    std::map<std::string, Kept, std::less<>> answers_;    // by id
};

}  // namespace shell
