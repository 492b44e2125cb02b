// prelivo-join's command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text_check.hpp"

namespace prelivo::cli {

enum class Newline { automatic, crlf, lf, any, anyToLf };

struct Options {
    ByteEncoding encoding = ByteEncoding::utf8;
    Newline newline = Newline::automatic;
    bool paragraphs = false;  // paragraph mode instead of the rule
    bool inPlace = false;
    std::string temporaryFolder;  // empty: the system's
    std::vector<std::string> files;
};

struct CommandLine {
    enum class Action { join, help, version, bad } action = Action::join;
    Options options;
    std::string error;  // for Action::bad
};

// Options may stand before, between or after the files, as with most Unix
// filters; they take effect in order, so --help or --version ends the
// parsing where it stands.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text that --help prints.
std::string_view usageText() noexcept;

}  // namespace prelivo::cli
