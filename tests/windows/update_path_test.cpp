// The Windows update path under wine, run by update_path.sh, which signs the stand-in
// installer (update_standin_installer.cpp) with minisign and serves it over https on
// loopback: a rightly signed installer is started in passive mode and the application is
// asked to end with 0; every other one is refused with nothing started and its private
// folder gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/folders.hpp"
#include "platform/utf8_path.hpp"
#include "shell/app_core.hpp"
#include "update/put_in_place.hpp"

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string base64(const std::string& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], digits[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += {digits[v >> 18], digits[v >> 12 & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], '='};
    }
    return out;
}

// The update folders in the user's cache folder, where the update path makes its own.
std::set<fs::path> update_folders() {
    std::set<fs::path> found;
    auto cache = platform::user_cache_dir();
    std::error_code ec;
    if (!cache) return found;
    for (fs::directory_iterator it(*cache, ec), end; !ec && it != end; it.increment(ec))
        if (platform::path_to_utf8(it->path().filename()).starts_with("zel-connect-cap-nhat-")) found.insert(it->path());
    return found;
}

// The window shell's backend as far as an exit reaches it: the update path's end of the
// application is seen as the event loop's quit.
class QuitRecorder : public shell::detail::Backend {
public:
    explicit QuitRecorder(bool& quit) : quit_(quit) {}
    shell::Result<void> start(const std::shared_ptr<shell::detail::AppCore>&) override { return {}; }
    shell::Result<void> open(const std::shared_ptr<shell::detail::AppCore>&) override { return {}; }
    shell::Result<std::unique_ptr<shell::Window>> create_window(shell::detail::AppCore&, shell::WindowOptions) override {
        return base::fail("no windows here");
    }
    int run(shell::detail::AppCore&) override { return 0; }
    void quit() override { quit_ = true; }

private:
    bool& quit_;
};

class UpdatePath : public ::testing::Test {
protected:
    void SetUp() override {
        if (env("ZEL_TEST_UPDATE_URL").empty()) GTEST_SKIP() << "run by tests/windows/update_path.sh";
        served_ = platform::path_from_utf8(env("ZEL_TEST_UPDATE_SERVED"));
        record_ = platform::path_from_utf8(env("ZEL_TEST_INSTALLER_RECORD"));
        std::istringstream pub(read_text(platform::path_from_utf8(env("ZEL_TEST_UPDATE_KEYS")) / "dev.pub"));
        std::string line;
        std::getline(pub, line);  // its untrusted comment
        std::getline(pub, line);
        auto parsed = zel::parse_public_key_line(line);
        ASSERT_TRUE(parsed) << parsed.error().message;
        key_ = {.key = *parsed, .product_name = "zel-connect"};
        core_ = std::make_shared<shell::detail::AppCore>();
        core_->backend = std::make_unique<QuitRecorder>(quit_);
    }

    zel::Offer offer(const std::string& file, const std::string& signature_text) const {
        return {.version = "9.9.9",
                .running_version = "1.0.0",
                .url = env("ZEL_TEST_UPDATE_URL") + "/" + file,
                .signature = base64(signature_text),
                .platform = "windows-x86_64"};
    }
    std::string signature(const std::string& name) const { return read_text(served_ / name); }

    fs::path served_, record_;
    zel::UpdateKey key_;
    bool quit_ = false;
    std::shared_ptr<shell::detail::AppCore> core_;
    const zel::Installation installation_{.root = "C:/Programs/ZEL Connect", .executable = "C:/Programs/ZEL Connect/zel-connect.exe"};
};

TEST_F(UpdatePath, RefusesEveryInstallerThatIsNotSignedForThisOfferAndStartsNothing) {
    const struct {
        const char* what;
        std::string file;
        std::string signature;
        const char* reason;  // a part of the error
    } cases[] = {
        {"no signature", "setup.exe", "", "signature"},
        {"a signature that is not minisign's", "setup.exe", "untrusted comment: none\nbm90IGEgc2lnbmF0dXJl\n", "signature"},
        {"signed for other bytes", "changed.exe", signature("right.minisig"), "signature"},
        {"signed with another key", "setup.exe", signature("other-key.minisig"), "key"},
        {"signed for an older version", "setup.exe", signature("older.minisig"), "\"zel-connect 0.0.1 windows-x86_64\""},
        {"signed for another version", "setup.exe", signature("other-version.minisig"), "\"zel-connect 9.9.8 windows-x86_64\""},
        {"signed for Linux", "setup.exe", signature("linux.minisig"), "\"zel-connect 9.9.9 linux-x86_64\""},
        {"not on the server", "missing.exe", signature("right.minisig"), "404"},
    };
    std::error_code ignored;
    fs::remove(record_, ignored);
    const auto before = update_folders();
    for (const auto& c : cases) {
        shell::AppHandle app(core_);
        auto result = zel::put_in_place_and_restart(app, installation_, offer(c.file, c.signature), key_);
        ASSERT_FALSE(result) << c.what;
        EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << c.what << ": " << result.error().message;
        EXPECT_FALSE(core_->exit_requested || quit_) << c.what;
        EXPECT_EQ(update_folders(), before) << c.what << ": its private folder is left";
    }
    // Anything started would have written its line by now: the right case below waits for
    // its own line and finds one only.
    EXPECT_FALSE(fs::exists(record_)) << read_text(record_);
}

TEST_F(UpdatePath, StartsTheRightlySignedInstallerPassivelyAndEndsWithZero) {
    std::error_code ignored;
    fs::remove(record_, ignored);
    const auto before = update_folders();
    shell::AppHandle app(core_);
    auto result = zel::put_in_place_and_restart(app, installation_, offer("setup.exe", signature("right.minisig")), key_);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(core_->exit_requested);
    EXPECT_TRUE(quit_);
    EXPECT_EQ(core_->exit_code, 0);

    // The installer outlives the call; its one line says where it ran from and how.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_text(record_).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string line = read_text(record_);
    ASSERT_FALSE(line.empty()) << "the installer did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a second start, if any, shows meanwhile
    line = read_text(record_);
    ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(line.substr(tab), "\t/P\n");
    const fs::path ran = platform::path_from_utf8(line.substr(0, tab));
    auto after = update_folders();
    ASSERT_EQ(after.size(), before.size() + 1);
    for (const auto& f : before) after.erase(f);
    EXPECT_TRUE(fs::equivalent(ran.parent_path(), *after.begin())) << line;

    // The next start removes the folder the installer ran from.
    zel::tidy_after_updates(installation_);
    EXPECT_FALSE(fs::exists(*after.begin()));
}

}  // namespace
