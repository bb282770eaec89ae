#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "helper/forward.hpp"
#include "helper/helper_http_packing.hpp"

namespace {

using namespace zel::forwarding;
using namespace std::string_literals;

// Splits the page's bytes into the meta text and the body.
std::pair<std::string, std::string> unpack(const std::string& bytes) {
    EXPECT_GE(bytes.size(), 4u);
    std::size_t n = 0;
    for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[i]);
    EXPECT_GE(bytes.size(), 4 + n);
    return {bytes.substr(4, n), bytes.substr(4 + n)};
}

struct PackCase {
    std::string name;
    HttpAnswer answer;
    std::string meta;
};

TEST(HelperPacking, WritesLengthMetaAndBody) {
    const PackCase cases[] = {
        {"refused target",
         text_answer(403, refused_target_text),
         R"({"headers":{"content-type":"text/plain; charset=utf-8"},"status":403})"},
        {"no header fields", {204, {}, ""}, R"({"headers":{},"status":204})"},
        {"members by name in byte order",
         {200, {{"x-b", "2"}, {"content-type", "t"}, {"a", "1"}, {"access-control-allow-origin", "o"}}, "x"},
         R"({"headers":{"a":"1","access-control-allow-origin":"o","content-type":"t","x-b":"2"},"status":200})"},
        {"last value wins",
         {200, {{"set-cookie", "a=1"}, {"set-cookie", "b=2"}}, ""},
         R"({"headers":{"set-cookie":"b=2"},"status":200})"},
        {"values not visible ASCII are left out",
         {200, {{"set-cookie", "a=1"}, {"set-cookie", "caf\xc3\xa9"}, {"x-bell", "\x07"}}, ""},
         R"({"headers":{"set-cookie":"a=1"},"status":200})"},
        {"tab and quotes escaped", {599, {{"x", "a\t\"b\\"}}, ""}, R"({"headers":{"x":"a\t\"b\\"},"status":599})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = package_answer(c.answer);
        auto [meta, body] = unpack(bytes);
        EXPECT_EQ(meta, c.meta);
        EXPECT_EQ(body, c.answer.body);
        EXPECT_LE(meta.size() + 4, packed_meta_bound(c.answer.headers));
    }

    // The sizes the page relies on.
    auto refused = package_answer(text_answer(403, refused_target_text));
    EXPECT_EQ(refused.substr(0, 4), "\x00\x00\x00\x45"s);
    EXPECT_EQ(refused.size(), 4 + 69 + std::string_view(refused_target_text).size());
    EXPECT_EQ(refused.substr(4 + 69), "Chỉ chuyển tiếp tới ZEL Helper (127.0.0.1:4488\xe2\x80\x93" "4496)");
    EXPECT_EQ(package_answer({204, {}, ""}), "\x00\x00\x00\x1b" R"({"headers":{},"status":204})"s);
}

TEST(HelperPacking, PassesBinaryBodiesAndReusesTheBodysBuffer) {
    HttpAnswer answer{200, {{"content-type", "application/octet-stream"}}, std::string("\0\x01\xff\r\n"s)};
    EXPECT_EQ(unpack(package_answer(answer)).second, answer.body);

    // A body read with room for the meta block is moved along inside its own buffer.
    std::string body(1 << 20, 'x');
    body.reserve(body.size() + packed_meta_bound(answer.headers));
    const char* buffer = body.data();
    answer.body = std::move(body);
    auto bytes = package_answer(std::move(answer));
    EXPECT_EQ(bytes.data(), buffer);
    EXPECT_EQ(unpack(bytes).second, std::string(1 << 20, 'x'));
}

}  // namespace
