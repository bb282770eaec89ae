// The reference-counting base of our own COM objects, on an object with two interfaces,
// one of which answers for two identifiers.
#include <gtest/gtest.h>

#include "platform/windows/unknown.hpp"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

constexpr IID iid_first = {0x1d7b0c11, 0x4f0e, 0x4d52, {0x9a, 0x33, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66}};
constexpr IID iid_first_base = {0x1d7b0c12, 0x4f0e, 0x4d52, {0x9a, 0x33, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66}};
constexpr IID iid_second = {0x1d7b0c13, 0x4f0e, 0x4d52, {0x9a, 0x33, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66}};
constexpr IID iid_other = {0x1d7b0c14, 0x4f0e, 0x4d52, {0x9a, 0x33, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66}};

struct First : IUnknown {
    virtual int first() = 0;
};
struct Second : IUnknown {
    virtual int second() = 0;
};

class Both final : public platform::windows::Unknown<platform::windows::Answers<First, iid_first, iid_first_base>,
                                                     platform::windows::Answers<Second, iid_second>> {
public:
    explicit Both(bool& gone) : gone_(gone) {}
    int first() override { return 1; }
    int second() override { return 2; }

private:
    ~Both() override { gone_ = true; }
    bool& gone_;
};

#pragma GCC diagnostic pop

// Each identifier gives the interface it names, IUnknown always the same pointer, an
// unknown identifier nothing; every answer holds a reference, and the last release
// deletes the object.
TEST(Unknown, AnswersEachInterfaceAndCountsItsReferences) {
    bool gone = false;
    auto* object = new Both(gone);
    void* first = nullptr;
    void* first_base = nullptr;
    void* second = nullptr;
    void* unknown = nullptr;
    void* other = reinterpret_cast<void*>(1);
    ASSERT_EQ(object->QueryInterface(iid_first, &first), S_OK);
    ASSERT_EQ(object->QueryInterface(iid_first_base, &first_base), S_OK);
    ASSERT_EQ(static_cast<First*>(object)->QueryInterface(iid_second, &second), S_OK);
    ASSERT_EQ(static_cast<Second*>(object)->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(object->QueryInterface(iid_other, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(object->QueryInterface(iid_first, nullptr), E_POINTER);

    EXPECT_EQ(static_cast<First*>(first)->first(), 1);
    EXPECT_EQ(first_base, first);
    EXPECT_EQ(static_cast<Second*>(second)->second(), 2);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(static_cast<First*>(object)));

    // One reference of its own and four answers.
    for (int left = 4; left >= 1; --left) {
        EXPECT_EQ(static_cast<Second*>(second)->Release(), static_cast<ULONG>(left));
        EXPECT_FALSE(gone);
    }
    EXPECT_EQ(static_cast<First*>(object)->Release(), 0u);
    EXPECT_TRUE(gone);
}

}  // namespace
