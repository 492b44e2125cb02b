// prelivo-join's work, apart from the process around it: the command line,
// one pipeline (check the whole input, decide the line break, join, write)
// and its messages. The program runs it on the operating system
// (os_system.hpp); the tests and the fuzz target on files held in memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "system.hpp"

namespace prelivo::cli {

struct Limits {
    // Input that can be read only once (a pipe, a terminal, a device) is
    // held in memory up to this many bytes while it is checked; only more
    // goes to a temporary file.
    std::size_t held = std::size_t{4} << 20;
};

// Runs prelivo-join on its arguments (UTF-8, the program name left out)
// and returns the exit status: 0 done, 1 bad input or a failed read or
// write, 2 a bad command line.
int runJoinFilter(const std::vector<std::string>& args, System& system, const Limits& limits = {});

}  // namespace prelivo::cli
