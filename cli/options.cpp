#include "options.hpp"

namespace prelivo::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: prelivo-join [OPTION]... [FILE]...\n"
    "Join the broken lines of text copied from OCR software, PDF viewers or web\n"
    "pages: every line that does not end in a closing punctuation mark is joined\n"
    "to the next one, and empty lines are dropped. The FILEs are read in order as\n"
    "one text; with no FILE, or where FILE is -, standard input is read. The\n"
    "result goes to standard output.\n"
    "\n"
    "  --encoding=ENC  the input's encoding, also used for the output:\n"
    "                    utf-8 (the default), gbk (code page 936), gb18030\n"
    "                    or utf-16le\n"
    "  --newline=MODE  what ends a line:\n"
    "                    auto  crlf if the input holds a CR LF pair, else lf\n"
    "                          (the default)\n"
    "                    crlf  only CR LF; a lone CR or LF is an ordinary\n"
    "                          character\n"
    "                    lf    LF or CR LF; the kept breaks are written as LF\n"
    "                    any   CR LF, a lone LF or a lone CR, as the Windows\n"
    "                          window joins; kept breaks written as CR LF\n"
    "                    any-lf  the same line ends; kept breaks written as LF,\n"
    "                          as the Linux window joins\n"
    "  --paragraphs    rebuild paragraphs instead: also keep the break at an empty\n"
    "                  line (dropped), before an indented line or a list item and\n"
    "                  after a much shorter line; one space between Latin words;\n"
    "                  blanks at the ends of lines dropped; CR, LF, CR LF and form\n"
    "                  feed all end lines, and --newline only picks how the kept\n"
    "                  breaks are written (CR LF for crlf and any)\n"
    "  -i, --in-place  join each FILE into itself instead of writing to\n"
    "                  standard output\n"
    "  -T, --temporary-directory=DIR\n"
    "                  keep a large input from a pipe in DIR while it is\n"
    "                  checked, not in $TMPDIR or /tmp\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "  --              end of options: what follows are file names\n"
    "\n"
    "Nothing is written when the input is not valid text of its encoding, holds\n"
    "a NUL (binary input; the message gives the byte offset), or a file cannot\n"
    "be read. A byte order mark is kept only at the very start of the text.\n"
    "Exit status: 0 done, 1 bad input or a failed read or write, 2 bad usage.\n";

std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::string_view usageText() noexcept { return kUsage; }

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    auto bad = [&cl](std::string message) {
        cl.action = CommandLine::Action::bad;
        cl.error = std::move(message);
        return cl;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            cl.options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name;
        std::optional<std::string> value;
        if (arg[1] != '-') {
            // Short options: -i, and -T DIR or -TDIR.
            if (arg == "-i") {
                cl.options.inPlace = true;
                continue;
            }
            if (arg[1] != 'T') return bad("unknown option '" + arg + "'");
            name = "--temporary-directory";
            if (arg.size() > 2) value = arg.substr(2);
        } else {
            const std::size_t eq = arg.find('=');
            name = arg.substr(0, eq);
            if (eq != std::string::npos) value = arg.substr(eq + 1);
        }
        if (name == "--help" || name == "--version" || name == "--in-place" || name == "--paragraphs") {
            if (value) return bad("option '" + name + "' takes no value");
            if (name == "--in-place") {
                cl.options.inPlace = true;
                continue;
            }
            if (name == "--paragraphs") {
                cl.options.paragraphs = true;
                continue;
            }
            cl.action = name == "--help" ? CommandLine::Action::help : CommandLine::Action::version;
            return cl;
        }
        if (name != "--encoding" && name != "--newline" && name != "--temporary-directory") {
            return bad("unknown option '" + arg + "'");
        }
        if (!value) {
            if (i + 1 == args.size()) return bad("option '" + name + "' needs a value");
            value = args[++i];
        }
        const std::string v = lowerAscii(*value);
        if (name == "--temporary-directory") {
            if (value->empty()) return bad("option '" + name + "' needs a value");
            cl.options.temporaryFolder = *value;
        } else if (name == "--encoding") {
            if (v == "utf-8" || v == "utf8") {
                cl.options.encoding = ByteEncoding::utf8;
            } else if (v == "gbk" || v == "cp936" || v == "gb18030") {
                // GB18030 is code page 936 with four-byte characters added:
                // a lead byte of 0x81 to 0xFE, a digit, a lead byte again and
                // a digit. The rule that a byte of 0x80 or above takes the
                // byte after it walks such a character as two pairs whose
                // second bytes are digits, never marks, CR or LF; and every
                // mark is a one- or two-byte character there as in code page
                // 936. So the code page 936 join is GB18030's join.
                cl.options.encoding = ByteEncoding::gbk;
            } else if (v == "utf-16le") {
                cl.options.encoding = ByteEncoding::utf16le;
            } else {
                return bad("unknown encoding '" + *value + "' (use utf-8, gbk, gb18030 or utf-16le)");
            }
        } else {
            if (v == "auto") {
                cl.options.newline = Newline::automatic;
            } else if (v == "crlf") {
                cl.options.newline = Newline::crlf;
            } else if (v == "lf") {
                cl.options.newline = Newline::lf;
            } else if (v == "any") {
                cl.options.newline = Newline::any;
            } else if (v == "any-lf") {
                cl.options.newline = Newline::anyToLf;
            } else {
                return bad("unknown newline mode '" + *value + "' (use auto, crlf, lf, any or any-lf)");
            }
        }
    }
    if (cl.options.inPlace) {
        if (cl.options.files.empty()) return bad("option '--in-place' needs at least one FILE");
        for (const std::string& f : cl.options.files) {
            if (f == "-") return bad("option '--in-place' cannot join standard input into itself");
        }
    }
    return cl;
}

}  // namespace prelivo::cli
