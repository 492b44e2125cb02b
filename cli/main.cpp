// prelivo-join: joins the broken lines of its input files, or of standard
// input, and writes the text to standard output.
#include <string>
#include <vector>

#include "filter.hpp"
#include "os_system.hpp"

#ifdef _WIN32

#include "utf_convert.hpp"

// Built with -municode: the arguments arrive in UTF-16, so file names in any
// script open, whatever the system's ANSI code page.
int wmain(int argc, wchar_t** argv) {
    prelivo::cli::OsSystem system(prelivo::cli::StandardStreams::ofProcess());
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg(argv[i]);
        args.push_back(prelivo::utf16ToUtf8(std::u16string(arg.begin(), arg.end())));
    }
    return prelivo::cli::runJoinFilter(args, system);
}

#else

#include <csignal>

int main(int argc, char** argv) {
    prelivo::cli::OsSystem system(prelivo::cli::StandardStreams::ofProcess());
    // A closed pipe on standard output then fails the write with a message
    // and status 1, instead of ending the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return prelivo::cli::runJoinFilter(args, system);
}

#endif
