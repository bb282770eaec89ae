// The environment through the C library, which keeps it as bytes.
#include "support/environment.hpp"

#include <cstdio>
#include <cstdlib>

namespace test_support {

std::optional<std::string> environment_variable(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) return value;
    return std::nullopt;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    const int status = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    if (status != 0) {
        std::perror(("cannot change the environment variable " + name).c_str());
        std::abort();
    }
}

}  // namespace test_support
