// The rules of the self-update that need no network: version precedence, which package of
// a manifest is for this system, the loop's schedule on a clock of the test's, the prompt's
// words, and which installations may replace themselves.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/test_folder.hpp"
#include "update/installation.hpp"
#include "update/manifest.hpp"
#include "update/schedule.hpp"
#include "update/updater.hpp"
#include "update/version.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zel;

TEST(UpdateVersion, PrecedenceFollowsSemanticVersioning) {
    // Each is lower than the next.
    const std::vector<std::string> ascending = {
        "0.3.4",         "0.3.5",        "0.10.0",        "1.0.0-alpha",  "1.0.0-alpha.1",
        "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",         "1.0.1",        "2.0.0",         "18446744073709551615.0.0",
    };
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
        EXPECT_TRUE(is_newer(ascending[i + 1], ascending[i]));
        EXPECT_FALSE(is_newer(ascending[i], ascending[i + 1]));
    }
    // A version is not newer than itself, otherwise an installation would be offered the version
    // it already runs.
    for (const auto& v : ascending) EXPECT_FALSE(is_newer(v, v)) << v;
}

TEST(UpdateVersion, BuildMetadataTakesNoPartInPrecedence) {
    EXPECT_FALSE(is_newer("0.3.4+build.7", "0.3.4"));
    EXPECT_FALSE(is_newer("0.3.4", "0.3.4+build.7"));
    // The patch number decides here: 5 is above 4, although the metadata 1 is below 999.
    EXPECT_TRUE(is_newer("0.3.5+1", "0.3.4+999"));
    EXPECT_EQ(parse_version("1.0.0-rc.1+exp.sha.5114f85"), parse_version("1.0.0-rc.1"));
}

TEST(UpdateVersion, MalformedVersionsAreNeverOffered) {
    // Besides missing and extra parts, the list holds surrounding spaces, leading zeros, empty
    // identifiers, a full-width digit one and 18446744073709551616, which is 2^64 and so one more
    // than the major number that the precedence test accepts.
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", " 1.0.0", "1.0.0 ", "01.0.0", "1.02.0",
                             "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0+a..b", "1.0.0-a_b", "-1.0.0",
                             "1.0.x", "18446744073709551616.0.0", "１.0.0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_version(text).has_value());
        EXPECT_FALSE(is_newer(text, "0.0.1"));
        // A running version that does not read cannot be compared with either.
        EXPECT_FALSE(is_newer("99.0.0", text));
    }
}

// The rules of the choice are the same on every system; the manifests here are read as by
// 64-bit Linux (each system's own key is checked in its own tests: update_rules_linux_test.cpp,
// windows/update_platform_key_test.cpp).
TEST(UpdateManifest, ChoosesThePackageForThisSystem) {
    const std::string platform = "linux-x86_64";
    struct Case {
        const char* name;
        const char* manifest;
        const char* url;  // nullptr: nothing offered
    };
    const Case cases[] = {
        {"platform entry wins over the top level",
         R"({"version":"0.3.5","url":"https://m/top.tgz","signature":"dG9w",
             "platforms":{"linux-x86_64":{"url":"https://m/x64.tgz","signature":"eDY0"},
                          "linux-aarch64":{"url":"https://m/arm.tgz","signature":"YXJt"}}})",
         "https://m/x64.tgz"},
        {"top level when the platforms lack this system",
         R"({"version":"0.3.5","url":"https://m/top.tgz","signature":"dG9w",
             "platforms":{"linux-aarch64":{"url":"https://m/arm.tgz","signature":"YXJt"}}})",
         "https://m/top.tgz"},
        {"top level without platforms",
         R"({"version":"0.3.5","notes":"n","pub_date":"2024-01-01T00:00:00Z","url":"https://m/top.tgz","signature":"dG9w"})",
         "https://m/top.tgz"},
        {"the running version is not offered",
         R"({"version":"0.3.4","url":"https://m/top.tgz","signature":"dG9w"})", nullptr},
        {"a lower version is not offered",
         R"({"version":"0.3.3","url":"https://m/top.tgz","signature":"dG9w"})", nullptr},
        {"a pre-release of the running version is lower",
         R"({"version":"0.3.4-rc.1","url":"https://m/top.tgz","signature":"dG9w"})", nullptr},
        {"a malformed version is not offered",
         R"({"version":"v0.3.5","url":"https://m/top.tgz","signature":"dG9w"})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result has two layers. The outer one is empty, with an error message, when the
        // manifest cannot be used; the inner one is empty when the manifest was read but offers
        // nothing. A malformed version such as v0.3.5 is of the second kind.
        auto offer = read_manifest(c.manifest, "0.3.4", platform);
        ASSERT_TRUE(offer.has_value()) << offer.error().message;
        if (!c.url) {
            EXPECT_FALSE(offer->has_value());
            continue;
        }
        ASSERT_TRUE(offer->has_value());
        // The URL shows which entry was chosen, since the version stands once at the top of the
        // manifest and is the same for each package.
        EXPECT_EQ((*offer)->url, c.url);
        EXPECT_EQ((*offer)->version, "0.3.5");
        EXPECT_EQ((*offer)->running_version, "0.3.4");
    }
}

// These fail in the outer layer, unlike an offer that is merely absent. A missing or numeric
// version is a failure, whereas a version string that does not parse only leads to no offer. A
// package needs a signature and an https URL, and a manifest without any package for this system
// fails too.
TEST(UpdateManifest, UnusableManifestsAreFailures) {
    const char* cases[] = {
        "not json",
        "[]",
        R"({"url":"https://m/top.tgz","signature":"dG9w"})",
        R"({"version":35,"url":"https://m/top.tgz","signature":"dG9w"})",
        R"({"version":"0.3.5"})",
        R"({"version":"0.3.5","url":"https://m/top.tgz"})",
        R"({"version":"0.3.5","url":7,"signature":"dG9w"})",
        R"({"version":"0.3.5","url":"http://m/top.tgz","signature":"dG9w"})",
        R"({"version":"0.3.5","platforms":[],"url":"https://m/top.tgz","signature":"dG9w"})",
        // An entry for this system that is broken is not passed over for the top level.
        R"({"version":"0.3.5","url":"https://m/top.tgz","signature":"dG9w","platforms":{"linux-x86_64":"https://m/x64.tgz"}})",
        R"({"version":"0.3.5","url":"https://m/top.tgz","signature":"dG9w","platforms":{"linux-x86_64":{"url":"https://m/x64.tgz"}}})",
        R"({"version":"0.3.5","platforms":{"linux-aarch64":{"url":"https://m/arm.tgz","signature":"YXJt"}}})",
    };
    for (const char* manifest : cases) {
        SCOPED_TRACE(manifest);
        EXPECT_FALSE(read_manifest(manifest, "0.3.4", "linux-x86_64").has_value());
    }
}

// The schedule against a clock of the test's: each wait moves it on by the time asked,
// and a cycle takes as long as the test says (a prompt left open, say).
class FakeClock final : public UpdateSteps {
public:
    explicit FakeClock(std::vector<long> lengths) : lengths_(std::move(lengths)) {}

    // No real time passes, as nothing here suspends. The answer is true while a scripted cycle is
    // left; once as many cycles have started as there are lengths, it turns false, and the
    // schedule has to end or cycle would run out of lengths.
    asio::awaitable<bool> wait(std::chrono::seconds time) override {
        now_ += static_cast<long>(time.count());
        co_return starts.size() < lengths_.size();
    }
    asio::awaitable<void> cycle() override {
        // The start is recorded first, so size() - 1 is the index of this cycle's own length.
        starts.push_back(now_);
        now_ += lengths_.at(starts.size() - 1);
        co_return;
    }

    std::vector<long> starts;

private:
    std::vector<long> lengths_;
    long now_ = 0;
};

// The schedule works on this clock object, so clock must live until context.run() returns, which
// happens when no work is left. Only then is the list of starts complete.
std::vector<long> run_schedule(std::vector<long> lengths) {
    asio::io_context context;
    FakeClock clock(std::move(lengths));
    asio::co_spawn(context, run_update_schedule(clock), asio::detached);
    context.run();
    return clock.starts;
}

TEST(UpdateSchedule, FirstCheckAfterTwentySecondsThenSixHoursAndTwentyAfterEachCycle) {
    struct Case {
        const char* name;
        std::vector<long> lengths;
        std::vector<long> starts;
    };
    // After the first 20 seconds each wait is 21620, counted from the end of a cycle. In the
    // second case the check at 21640 lasts 3600 seconds and ends at 25240, so the next starts at
    // 25240 + 21620 = 46860. The length of the last cycle does not show in the starts.
    const Case cases[] = {
        {"cycles that end at once", {0, 0, 0}, {20, 21640, 43260}},
        {"a prompt left open for an hour delays the next check", {0, 3600, 5}, {20, 21640, 46860}},
        {"a failed download still waits the full time", {42, 0}, {20, 21682}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_schedule(c.lengths), c.starts);
    }
}

TEST(UpdateManifest, AVersionLongerThanSixtyFourCharactersIsNeverOffered) {
    // False covers both a manifest that fails and one that offers nothing, so the test leaves open
    // which of them an overlong version gives.
    auto offered = [](const std::string& version) {
        auto offer = read_manifest(R"({"version":")" + version + R"(","url":"https://m/top.tgz","signature":"dG9w"})",
                                   "0.3.4", "linux-x86_64");
        return offer.has_value() && offer->has_value();
    };
    // Valid versions, newer than the running one, each a character longer.
    const std::string at_limit = "0.3.5-" + std::string(58, 'a');
    ASSERT_EQ(at_limit.size(), 64u);
    EXPECT_TRUE(offered(at_limit));
    EXPECT_FALSE(offered(at_limit + "a"));
    EXPECT_FALSE(offered("0.3.5-" + std::string(60000, 'a')));
}

TEST(UpdatePrompt, UsesTheFixedWords) {
    // Two different versions are given so that swapping them in the text would show: the offered
    // one comes first, the running one in brackets.
    auto box = update_prompt(Offer{.version = "0.3.5", .running_version = "0.3.4"});
    EXPECT_EQ(box.title, "Cập nhật ZEL Connect");
    EXPECT_EQ(box.text, "Đã có ZEL Connect 0.3.5 (máy đang dùng 0.3.4). Cập nhật ngay? App tự mở lại sau khi cài.");
    EXPECT_EQ(box.confirm, "Cập nhật");
    EXPECT_EQ(box.decline, "Để sau");
    EXPECT_EQ(box.kind, shell::MessageBox::Kind::information);
}

// Opening a stream does not create folders, so the parents are made first. An existing file is
// emptied before writing, which lets a loop reuse one path for several contents.
void touch(const fs::path& file, const std::string& content = "") {
    fs::create_directories(file.parent_path());
    // Byte for byte: a text-mode stream on Windows would write "\r\n" for every "\n".
    std::ofstream(file, std::ios::binary) << content;
}

TEST(UpdateInstallation, OnlyAWritableTarballInstallationReplacesItself) {
    auto root = test_support::fresh_test_folder("zel-update-installation-");
    auto tarball = root / "apps" / "zel-connect-0.3.4-linux-x86_64";
    touch(tarball / "bin" / "zel-connect");
    touch(tarball / "VERSION", "0.3.4\n");
    fs::create_directories(tarball / "lib" / "zel-connect");
    auto found = updatable_installation(tarball / "bin" / "zel-connect", "zel-connect");
    ASSERT_TRUE(found.has_value());
    // The root is the folder above bin, two steps up from the program path that was passed in.
    EXPECT_EQ(found->root, tarball);

    // A package manager's tree, even one with the same shape, and trees that are not ours.
    EXPECT_FALSE(updatable_installation("/usr/bin/zel-connect", "zel-connect"));
    EXPECT_FALSE(updatable_installation("/usr/local/bin/zel-connect", "zel-connect"));
    EXPECT_FALSE(updatable_installation("/bin/zel-connect", "zel-connect"));
    EXPECT_FALSE(updatable_installation(tarball / "bin" / "other", "zel-connect"));

    // This tree has the program and its lib folder but no VERSION file.
    auto no_version = root / "no-version";
    touch(no_version / "bin" / "zel-connect");
    fs::create_directories(no_version / "lib" / "zel-connect");
    EXPECT_FALSE(updatable_installation(no_version / "bin" / "zel-connect", "zel-connect"));
    // A folder the user cannot write: by its mode, so on Linux only
    // (update_rules_linux_test.cpp).
    fs::remove_all(root);
}

TEST(UpdateInstallation, VersionFilesAreReadOnlyAsFarAsAVersionGoes) {
    auto root = test_support::fresh_test_folder("zel-update-version-file-");
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> version;
    };
    const std::string longest(64, '1');
    // The line end does not count towards the 64 characters. A first line of 65 gives nothing
    // instead of being cut to 64. The two 8 MiB files show that size alone is no reason to refuse:
    // the one whose first line is short still gives 0.3.5.
    const Case cases[] = {
        {"a version and a line end", "0.3.5\n", "0.3.5"},
        {"a Windows line end", "0.3.5\r\n", "0.3.5"},
        {"no line end", "0.3.5", "0.3.5"},
        {"the longest version", longest + "\n", longest},
        {"the longest version without a line end", longest, longest},
        {"a character too long", longest + "1\n", std::nullopt},
        {"a huge file", std::string(8 << 20, '1'), std::nullopt},
        {"a huge file after a short first line", "0.3.5\n" + std::string(8 << 20, '1'), "0.3.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        touch(root / "VERSION", c.content);
        EXPECT_EQ(read_version_file(root / "VERSION"), c.version);
    }
    EXPECT_EQ(read_version_file(root / "missing"), std::nullopt);
    fs::remove_all(root);
}

// Text after the first line feed is dropped, along with a carriage return right before it.
TEST(UpdateInstallation, VersionFileIsItsFirstLine) {
    EXPECT_EQ(version_file_text("0.3.5\n"), "0.3.5");
    EXPECT_EQ(version_file_text("0.3.5\r\nmore"), "0.3.5");
    EXPECT_EQ(version_file_text("0.3.5"), "0.3.5");
    // A leading space is kept, so the text stays malformed: parse_version refuses a version that
    // starts with a space.
    EXPECT_EQ(version_file_text(" 0.3.5\n"), " 0.3.5");
}

}  // namespace
