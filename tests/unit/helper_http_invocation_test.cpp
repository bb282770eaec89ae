#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "helper/helper_http_invocation.hpp"

namespace {

using namespace zel::forwarding;
using namespace std::string_literals;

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
    for (const auto& c : cases) EXPECT_EQ(payload_body(c.json, c.payload), c.body) << c.payload;
}

}  // namespace
