#pragma once
// The process's environment as the tests change it, in UTF-8. Each system has its file
// (support/<system>/environment.cpp, chosen in tests/CMakeLists.txt): Windows keeps the
// environment in UTF-16, and a narrow call there would pass the text through a code page.
#include <optional>
#include <string>

namespace test_support {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// Sets the variable to `value`, or removes it when `value` is nothing. A failure ends the
// test program: a test must never go on in an environment other than the one it asked for.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

}  // namespace test_support
