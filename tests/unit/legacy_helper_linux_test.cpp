// Which Linux processes are the standalone helper's: Node.js by its executable file,
// running the standalone script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/legacy.hpp"

namespace {

TEST(LegacyHelper, OnlyNodeExecutablesRunningTheStandaloneScript) {
    const std::string script = "/home/u/.zel-helper/helper/index.mjs";
    struct Case {
        platform::ProcessInfo process;
        bool legacy;
    };
    const std::vector<Case> cases = {
        {{1, "/usr/bin/node", {"node", script}}, true},
        {{2, "/usr/bin/node", {"/usr/bin/node", "--max-old-space-size=64", script}}, true},
        {{3, "/usr/lib/nodejs/nodejs", {"zel-helper", script}}, true},  // its own argv[0], node by its file
        {{4, "/usr/bin/node", {"/usr/bin/node", "helper/index.mjs"}}, false},  // the helper inside the application
        {{5, "/usr/bin/python3.11", {"python3", script}}, false},
        // Programs that call themselves node: only their executable gives them away.
        {{6, "/usr/bin/dash", {"node", "-c", "sleep 600; exit 0", script}}, false},
        {{7, "/usr/bin/python3.11", {"/opt/node/bin/node", script}}, false},
        {{8, "/opt/node/bin/node-v20", {"node", script}}, false},
        {{9, "", {"node", script}}, false},  // executable not readable: another user's process
    };
    for (const auto& c : cases) EXPECT_EQ(zel::is_legacy_helper_process(c.process), c.legacy) << c.process.pid;
}

}  // namespace
