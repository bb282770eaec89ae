#pragma once
// The process's standard output, shared by every thread.
#include <string_view>

namespace platform {

// Writes `line` and a line feed in one write under the stream's lock, so lines from
// different threads never interleave. Without a standard output, or with a closed one,
// the line is discarded and nothing else happens.
void write_standard_output_line(std::string_view line);

// A write to a pipe whose reader has gone must fail with an error, not end the process.
void ignore_broken_pipes();

}  // namespace platform
