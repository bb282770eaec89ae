/*
 * Keeps two sets of unfinished transfers: call bodies arriving in parts and answers being fetched
 * in parts. An upload grows strictly in order until its declared total is reached, and is then
 * moved out to the caller; an answer stays until its last part is read. Each entry carries its
 * owner, which is compared or built into the key, and a time of last use. The three transfer
 * methods purge idle entries first, so stale ones neither count towards the limits nor can be
 * resumed.
 */
#include "shell/bridge/body_parts.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"
#include "base/random_token.hpp"
#include "platform/temporary_file.hpp"

namespace shell {
namespace {

// Letters and digits only, so an id can contain neither the space that splits the header nor the
// newline that joins owner and id in the upload key.
bool is_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 &&
           std::ranges::all_of(id, [](char c) { return base::ascii::is_alpha(c) || base::ascii::is_digit(c); });
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    // Nineteen digits always fit in 64 unsigned bits, whose largest value has twenty, so no
    // accepted number overflows.
    if (text.empty() || text.size() > 19) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12x" stops early and is refused, and so is a sign or a
    // space.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// How many of `transfers` `owner` holds.
template <class Map>
std::size_t open_for(const Map& transfers, const std::string& owner) {
    return static_cast<std::size_t>(
        std::ranges::count_if(transfers, [&](const auto& entry) { return entry.second.owner == owner; }));
}

}  // namespace

std::optional<PartHeader> parse_part_header(std::string_view value) {
    auto first = value.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = value.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    PartHeader part{.id = std::string(value.substr(0, first))};
    auto offset = number(value.substr(first + 1, second - first - 1));
    auto total = number(value.substr(second + 1));
    // An offset below the total also rules out a total of zero. "k7 4 10" is accepted, "k7 10 10"
    // is not. A third space ends up in the total's text and fails there.
    if (!is_id(part.id) || !offset || !total || *offset >= *total) return std::nullopt;
    part.offset = *offset;
    part.total = *total;
    return part;
}

std::optional<PartPath> parse_part_path(std::string_view rest) {
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto offset = number(rest.substr(slash + 1));
    if (!offset) return std::nullopt;
    // The id is a view into `rest` and is valid only as long as that text is.
    return PartPath{.id = rest.substr(0, slash), .offset = *offset};
}

Result<std::optional<BodyCollector>> PartTransfers::add_part(const std::string& owner, std::string_view operation,
                                                             const PartHeader& part,
                                                             std::string_view bytes, std::uint64_t limit,
                                                             std::size_t file_threshold, Clock::time_point now) {
    purge(now);
    const std::string key = owner + "\n" + part.id;
    auto found = uploads_.find(key);
    // Only a part at offset 0 opens an upload, so the limit and the open counts are checked once,
    // against the declared total, before any byte is kept.
    if (part.offset == 0) {
        // A body starts again under an id still open: the earlier one is given up.
        if (found != uploads_.end()) uploads_.erase(found);
        if (part.total > limit)
            return fail("arguments too large (more than " + std::to_string(limit) + " bytes)");
        if (uploads_.size() >= max_open || open_for(uploads_, owner) >= max_open_per_owner)
            return fail("too many large calls at once");
        found = uploads_
                    .emplace(key, Upload{.owner = owner,
                                         .operation = std::string(operation),
                                         .total = part.total,
                                         .body = BodyCollector(file_threshold)})
                    .first;
        found->second.body.expect(part.total);
    } else if (found == uploads_.end()) {
        return fail("part of an unknown call");
    } else if (found->second.operation != operation) {
        // The collected bytes were accepted under the first part's operation, with that
        // operation's limit, so they are dropped and not handed to another.
        uploads_.erase(found);
        return fail("part of another call");
    }
    Upload& upload = found->second;
    const std::uint64_t size = upload.body.size();
    // With 4 of 10 bytes held, the next part must start at 4 and bring 1 to 6 bytes. The
    // subtraction cannot wrap, because an upload that reaches its total is removed at once.
    // Refusing empty parts means each accepted one makes progress.
    if (part.total != upload.total || part.offset != size || bytes.empty() || bytes.size() > upload.total - size) {
        uploads_.erase(found);
        return fail("part out of order");
    }
    if (auto kept = upload.body.append(bytes); !kept) {
        uploads_.erase(found);
        return fail("cannot keep the call: " + kept.error().message);
    }
    // A new upload gets its first time here; until then the field holds the clock's epoch, which
    // is harmless as the purge has already run.
    upload.touched = now;
    if (upload.body.size() < upload.total) return std::optional<BodyCollector>();
    // The body is moved out before the erase, which destroys the entry that `upload` refers to.
    std::optional<BodyCollector> whole(std::move(upload.body));
    uploads_.erase(found);
    return whole;
}

Result<std::string> PartTransfers::keep_answer(const std::string& owner, FileBody body, Clock::time_point now) {
    purge(now);
    if (answers_.size() >= max_open || open_for(answers_, owner) >= max_open_per_owner)
        return fail("too many large answers at once");
    // Fetched by this id alone (with the owner), so it must not be guessable.
    std::string id = base::random_token();
    answers_.insert_or_assign(id, Kept{.owner = owner, .body = std::move(body), .touched = now});
    return id;
}

Result<std::string> PartTransfers::answer_part(const std::string& owner, std::string_view id, std::uint64_t offset,
                                               Clock::time_point now) {
    purge(now);
    auto found = answers_.find(id);
    // Another origin's or window's answer is as unknown as one that never was.
    if (found == answers_.end() || found->second.owner != owner) return fail("no such answer");
    Kept& kept = found->second;
    // Parts start only at multiples of the part size. A 9 MiB body has parts at 0, 4 and 8 MiB,
    // the last being 1 MiB long. An empty body has none.
    if (offset >= kept.body.size || offset % body_part_size != 0) return fail("no such part");
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(body_part_size, kept.body.size - offset));
    std::string bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    std::size_t done = 0;
    while (done < size) {
        // A read may return fewer bytes than asked for, hence the loop. The body need not begin at
        // the start of its file, so its own offset is added to the part's.
        auto got = platform::read_at(kept.body.handle(), bytes.data() + done, size - done, kept.body.offset + offset + done);
        if (!got) return base::failure_of(got);
        if (*got == 0) return fail("the answer's file ended early");
        done += *got;
    }
    kept.touched = now;
    // Reading the last part ends the transfer whether or not the earlier ones were fetched, so it
    // has to be asked for last.
    if (offset + size == kept.body.size) answers_.erase(found);
    return bytes;
}

void PartTransfers::purge(Clock::time_point now) {
    std::erase_if(uploads_, [&](const auto& entry) { return now - entry.second.touched > idle_limit; });
    std::erase_if(answers_, [&](const auto& entry) { return now - entry.second.touched > idle_limit; });
}

}  // namespace shell
