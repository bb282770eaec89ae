#include <gtest/gtest.h>

#include <string>

#include "base/random_token.hpp"
#include "child.hpp"
#include "platform/secret_store.hpp"
#include "platform/windows/wide.hpp"

namespace {

using platform::Secret;
using platform::SecretEntry;

// A record like the device login's, with text no code page holds.
const std::string record = R"({"email":"an@ví-dụ.vn","id":7,"name":"Nguyễn Ánh 🙂","token":"zeldl_abc"})";

SecretEntry entry_from(const std::vector<std::wstring>& arguments) {
    return SecretEntry{zel_test::unhex(arguments.at(0)), zel_test::unhex(arguments.at(1))};
}

// Child modes. "secret-read-remove <service> <account> <expected>": exit 0 when the entry
// holds exactly the expected secret and was then deleted; 3 when it holds another, 4 when
// there is none, 5 when the store fails.
const bool read_remove = zel_test::register_child(L"secret-read-remove", [](const std::vector<std::wstring>& args) {
    auto store = platform::SecretStore::create();
    auto entry = entry_from(args);
    auto got = store->get(entry);
    if (!got) return 5;
    if (!*got) return 4;
    if ((*got)->view() != zel_test::unhex(args.at(2))) return 3;
    return store->remove(entry) ? 0 : 5;
});
// "secret-put <service> <account> <secret>": exit 0 when stored.
const bool put = zel_test::register_child(L"secret-put", [](const std::vector<std::wstring>& args) {
    return platform::SecretStore::create()->put(entry_from(args), "ZEL Connect", Secret(zel_test::unhex(args.at(2))))
               ? 0
               : 5;
});

class SecretStoreTest : public testing::Test {
protected:
    // A service name of this run alone, so runs side by side and leftovers of a crashed
    // run do not meet.
    SecretEntry entry{"com.kestrovane.connect.test-" + base::random_token().substr(0, 8), "device-login"};
    std::shared_ptr<platform::SecretStore> store = platform::SecretStore::create();
    std::vector<std::wstring> names() const { return {zel_test::hex(entry.service), zel_test::hex(entry.account)}; }
    void TearDown() override { store->remove(entry); }
};

TEST_F(SecretStoreTest, WrittenHereReadAndDeletedByAnotherProcess) {
    ASSERT_TRUE(store->put(entry, "ZEL Connect", Secret(std::string("first"))));
    auto replaced = store->put(entry, "ZEL Connect", Secret(std::string(record)));
    ASSERT_TRUE(replaced) << replaced.error().message;
    auto arguments = names();
    arguments.push_back(zel_test::hex(record));
    EXPECT_EQ(zel_test::run_child(L"secret-read-remove", arguments), 0);
    auto after = store->get(entry);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_FALSE(after->has_value());
}

TEST_F(SecretStoreTest, WrittenByAnotherProcessReadHere) {
    auto arguments = names();
    arguments.push_back(zel_test::hex(record));
    ASSERT_EQ(zel_test::run_child(L"secret-put", arguments), 0);
    auto got = store->get(entry);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->view(), record);
}

TEST_F(SecretStoreTest, EntriesAreKeptApartByAccountAndService) {
    SecretEntry other_account{entry.service, "other"};
    ASSERT_TRUE(store->put(entry, "ZEL Connect", Secret(std::string("mine"))));
    auto other = store->get(other_account);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->has_value());
    EXPECT_TRUE(store->remove(other_account));  // nothing there: still success
    EXPECT_EQ(store->get(entry).value()->view(), "mine");
}

TEST_F(SecretStoreTest, MissingEntry) {
    auto got = store->get(entry);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_FALSE(got->has_value());
    EXPECT_TRUE(store->remove(entry));
    auto arguments = names();
    arguments.push_back(zel_test::hex("x"));
    EXPECT_EQ(zel_test::run_child(L"secret-read-remove", arguments), 4);
}

TEST_F(SecretStoreTest, NamesThatAreNotTextAreRefused) {
    SecretEntry broken{std::string("com.kestrovane.\xff"), "device-login"};
    EXPECT_FALSE(store->put(broken, "ZEL Connect", Secret(std::string("x"))));
    EXPECT_FALSE(store->get(broken));
    EXPECT_FALSE(store->remove(broken));
}

}  // namespace
