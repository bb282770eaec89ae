#pragma once
// Finding a Node.js runtime for the helper and its installer, and the PATH their
// processes get.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "helper/helper_paths.hpp"

namespace zel {

// Every place Node.js is looked for, in order: the runtime shipped in the resource
// folder (resources/node/bin/<program>, resources/node/<program>), each folder of PATH,
// then the common installation folders; the file is always named `node_program_name`
// ("node", "node.exe" on Windows).
std::vector<std::filesystem::path> node_candidates(const HelperPaths& paths);

// The first candidate whose file-system entry exists. A candidate found relative to the
// current folder (through an empty or relative PATH entry) is made absolute, so that a
// child running in another folder starts the same file.
std::optional<std::filesystem::path> find_node(const HelperPaths& paths);

// The PATH value for a Node.js child: the folder holding `node`, the helper home's
// node_modules/ffmpeg-static, the application's own PATH folders, then
// /opt/homebrew/bin and /usr/local/bin, joined by the system's rule (join_path_list).
// An entry that the rule cannot write (on Linux one holding ':' or '"', on Windows one
// holding '"') makes the whole value empty: the child then gets an empty PATH.
std::string child_path_list(const std::filesystem::path& node, const HelperPaths& paths);

// A Node.js child's environment: the application's own with PATH set to `path_list` and
// each "NAME=value" of `settings` in place of any earlier value of that name.
std::vector<std::string> child_environment(const std::string& path_list, const std::vector<std::string>& settings = {});

}  // namespace zel
