#pragma once
// Tests that need a second process (a credential read by another program, lines written
// by another program's threads) run this same test program again in a child mode:
// "--child <name> <arguments…>". The modes are registered by the test files that use them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zel_test {

using ChildMain = std::function<int(const std::vector<std::wstring>& arguments)>;

// Registers a child mode; returns true so it can initialise a namespace-scope constant.
bool register_child(const std::wstring& name, ChildMain main);

// When this process was started in a child mode, runs it and gives its exit code.
std::optional<int> run_child_mode();

// Starts this program in the child mode `name` and waits for it; standard output goes to
// `output` when given (else nowhere). Returns the exit code, or -1 when it did not start.
int run_child(const std::wstring& name, const std::vector<std::wstring>& arguments,
              const std::optional<std::filesystem::path>& output = std::nullopt);

// Bytes as hexadecimal digits and back, for passing any text on a command line unchanged.
std::wstring hex(const std::string& bytes);
std::string unhex(const std::wstring& digits);

}  // namespace zel_test
