#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "helper/http_request.hpp"

namespace {

using namespace zel::forwarding;
using namespace std::string_literals;

struct UriCase {
    std::string text;
    std::string fault;  // empty: parses
    std::string host = "";
    std::optional<std::uint16_t> port = std::nullopt;
    std::string target = "";  // path_and_query()
    bool has_authority = true;
};

TEST(HelperUri, ReadsAbsoluteTargetsAndNamesEachFault) {
    const UriCase cases[] = {
        {"http://127.0.0.1:4488/some/path?a=1", "", "127.0.0.1", 4488, "/some/path?a=1"},
        {"https://127.0.0.1:4490/x?y=1#frag", "", "127.0.0.1", 4490, "/x?y=1"},
        {"http://127.0.0.1:4490", "", "127.0.0.1", 4490, "/"},
        {"http://127.0.0.1:4490?a", "", "127.0.0.1", 4490, "/?a"},
        {"http://127.0.0.1:4490/x?", "", "127.0.0.1", 4490, "/x?"},
        {"HTTP://u:p%20w@127.0.0.1:04488/A/../b", "", "127.0.0.1", 4488, "/A/../b"},
        {"http://127.0.0.1:4488/a{b}|c^d`e\\f\"g<h>?q={|}<>", "", "127.0.0.1", 4488, "/a{b}|c^d`e\\f\"g<h>?q={|}<>"},
        {"127.0.0.1:4488", "", "127.0.0.1", 4488, "/"},
        {"http://localhost:4488/", "", "localhost", 4488, "/"},
        {"http://127.0.0.1/x", "", "127.0.0.1", std::nullopt, "/x"},
        {"http://127.0.0.1:/x", "", "127.0.0.1", std::nullopt, "/x"},
        {"http://127.0.0.1:65535/", "", "127.0.0.1", 65535, "/"},
        // The host follows the last '@'.
        {"http://127.0.0.1:4488@evil.example/", "", "evil.example", std::nullopt, "/"},
        {"127.0.0.1:4488@evil.example", "", "evil.example", std::nullopt, "/"},
        {"http://[::1]:4488/", "", "[::1]", 4488, "/"},
        {"/echo?x", "", "", std::nullopt, "/echo?x", false},
        {"", "empty string"},
        {std::string(65535, 'a'), "uri too long"},
        {"http://127.0.0.1:4488/a b", "invalid uri character"},
        {"http://127.0.0.1:4488/?a\tb", "invalid uri character"},
        {"http://exa mple/", "invalid uri character"},
        {"http://a\\b/", "invalid uri character"},
        {"1http://x/", "invalid scheme"},
        {"://127.0.0.1:4488/", "scheme missing"},
        {std::string(65, 'a') + "://x/", "scheme too long"},
        {"http:///x", "authority missing"},
        {"http://", "authority missing"},
        {"?a=1", "path missing"},
        {"#top", "path missing"},
        {"localhost:4488/x", "invalid format"},
        {"http:/x", "invalid format"},
        {"http://127.0.0.1:44a8/", "invalid port"},
        {"http://127.0.0.1:65536/", "invalid port"},
        {"http://127.0.0.1:4488:1/", "invalid authority"},
        {"http://user@/x", "invalid authority"},
        {"http://127.0.0.%31:4488/", "invalid authority"},
        {"http://[::1/", "invalid authority"},
        {"http://::1]/", "invalid authority"},
        {"http://[zz]/", "invalid authority"},
        {"http://[::1]x/", "invalid authority"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        auto uri = parse_uri(c.text);
        if (!c.fault.empty()) {
            ASSERT_FALSE(uri.has_value());
            EXPECT_EQ(describe(uri.error()), c.fault);
            continue;
        }
        ASSERT_TRUE(uri.has_value()) << describe(uri.error());
        EXPECT_EQ(uri->has_authority, c.has_authority);
        EXPECT_EQ(uri->host, c.host);
        EXPECT_EQ(uri->port, c.port);
        EXPECT_EQ(uri->path_and_query(), c.target);
    }
    // The longest accepted target and scheme.
    EXPECT_TRUE(parse_uri(std::string(65534, 'a')).has_value());
    EXPECT_TRUE(parse_uri(std::string(64, 'a') + "://x/").has_value());
}

struct InvocationCase {
    std::string name;
    std::map<std::string, std::string> headers;
    std::string failure;  // empty: builds
    std::string method = "GET";
    std::vector<HeaderField> fields = {};
};

TEST(HelperInvocation, BuildsTheRequestOrFailsWithThePagesText) {
    const std::string url = "http://127.0.0.1:4488/x";
    const InvocationCase cases[] = {
        {"no target", {}, "thiếu x-zelh-url"},
        {"target not ASCII", {{"x-zelh-url", "http://127.0.0.1:4488/\xc3\xa9"}}, "thiếu x-zelh-url"},
        {"target with a control byte", {{"x-zelh-url", url + "\x01"}}, "thiếu x-zelh-url"},
        {"target name in capitals", {{"X-ZELH-URL", url}}, ""},
        {"target fault", {{"x-zelh-url", "http://127.0.0.1:4488:1/"}}, "invalid authority"},
        {"method absent", {{"x-zelh-url", url}}, ""},
        {"method empty", {{"x-zelh-url", url}, {"x-zelh-method", ""}}, "invalid HTTP method"},
        {"method fault before target fault", {{"x-zelh-url", "::"}, {"x-zelh-method", ""}}, "invalid HTTP method"},
        {"method with a space", {{"x-zelh-url", url}, {"x-zelh-method", "GE T"}}, "invalid HTTP method"},
        {"method lower case", {{"x-zelh-url", url}, {"x-zelh-method", "get"}}, "", "get"},
        {"method not ASCII", {{"x-zelh-url", url}, {"x-zelh-method", "P\xc3\x89T"}}, "", "GET"},
        {"headers not JSON", {{"x-zelh-url", url}, {"x-zelh-headers", "a: b"}}, ""},
        {"headers with a number", {{"x-zelh-url", url}, {"x-zelh-headers", R"({"a":"1","b":2})"}}, ""},
        {"headers with text after", {{"x-zelh-url", url}, {"x-zelh-headers", R"({"a":"1"} x)"}}, ""},
        {"headers an array", {{"x-zelh-url", url}, {"x-zelh-headers", R"([["a","1"]])"}}, ""},
        {"headers not ASCII", {{"x-zelh-url", url}, {"x-zelh-headers", "{\"a\":\"\xc3\xa9\"}"}}, ""},
        {"headers",
         {{"x-zelh-url", url}, {"x-zelh-headers", R"({"X-B":"2","a":"","c":"caf\u00e9","d":"x\ty"})"}},
         "",
         "GET",
         {{"x-b", "2"}, {"a", ""}, {"c", "caf\xc3\xa9"}, {"d", "x\ty"}}},
        {"header name with a space",
         {{"x-zelh-url", url}, {"x-zelh-headers", R"({"a b":"1"})"}},
         "invalid HTTP header name"},
        {"header name empty", {{"x-zelh-url", url}, {"x-zelh-headers", R"({"":"1"})"}}, "invalid HTTP header name"},
        {"header value with a line feed",
         {{"x-zelh-url", url}, {"x-zelh-headers", R"({"a":"1\r\nx-injected: 1"})"}},
         "failed to parse header value"},
        {"header value with DEL",
         {{"x-zelh-url", url}, {"x-zelh-headers", R"({"a":"\u007f"})"}},
         "failed to parse header value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = read_invocation(c.headers, "body");
        if (!c.failure.empty()) {
            ASSERT_FALSE(request.has_value());
            EXPECT_EQ(request.error().message, c.failure);
            continue;
        }
        ASSERT_TRUE(request.has_value()) << request.error().message;
        EXPECT_EQ(request->method, c.method);
        EXPECT_EQ(request->body, "body");
        // Members are applied in the JSON object's order, which is byte order of the names.
        auto expected = c.fields;
        std::ranges::sort(expected, {}, [](const HeaderField& f) { return f.name; });
        auto got = request->headers;
        std::ranges::sort(got, {}, [](const HeaderField& f) { return f.name; });
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, expected[i].name);
            EXPECT_EQ(got[i].value, expected[i].value);
        }
    }
}

TEST(HelperInvocation, KeepsTheBodyByteForByteAndCapsTheHeaderCount) {
    const std::string bytes("\0\xff{\"b\":1,\"a\":2}\r\n"s);
    auto request = read_invocation({{"x-zelh-url", "http://127.0.0.1:4488/"}}, bytes);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->body, bytes);

    auto many = [](std::size_t count) {
        nlohmann::json object = nlohmann::json::object();
        for (std::size_t i = 0; i < count; ++i) object["h" + std::to_string(i)] = "v";
        return object.dump();
    };
    const std::string url = "http://127.0.0.1:4488/";
    auto at_limit = read_invocation({{"x-zelh-url", url}, {"x-zelh-headers", many(max_header_fields)}}, "");
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(at_limit->headers.size(), max_header_fields);
    auto over = read_invocation({{"x-zelh-url", url}, {"x-zelh-headers", many(max_header_fields + 1)}}, "");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "max size reached");
}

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

namespace {

TEST(HelperHttpPayload, JsonIsRewrittenCompactInKeyOrderAndBytesPassUnchanged) {
    struct {
        bool json;
        std::string payload;
        std::string body;
    } cases[] = {
        {true, R"({"b":1, "a":[true,null,"x y"]})", R"({"a":[true,null,"x y"],"b":1})"},
        {true, "{}", "{}"},
        {true, "null", ""},
        {true, "\"text\"", "\"text\""},
        {false, R"({"b":1, "a":2})", R"({"b":1, "a":2})"},
        {false, std::string("\0\xff\x01", 3), std::string("\0\xff\x01", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(zel::forwarding::payload_body(c.json, c.payload), c.body) << c.payload;
}

}  // namespace
