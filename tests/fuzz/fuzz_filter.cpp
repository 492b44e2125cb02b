// The whole of prelivo-join through files held in memory. The first two
// bytes choose the encoding, the line break, how the input arrives (a
// regular file or a pipe, reads of which size, how much is held in memory
// before a spill, whether the output can take back what it was given) and
// where it is cut into two files; the rest is the text.
// Checked: bad input (a fault, a NUL, half a UTF-16 unit) gives status 1
// and no output; good input gives the plain reference join; and the way
// the input arrives changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "encoding.hpp"
#include "filter.hpp"
#include "memory_system.hpp"
#include "paragraph_joiner.hpp"
#include "reference_join.hpp"
#include "reference_utf8.hpp"
#include "utf_convert.hpp"

namespace {

using prelivo::LineBreak;
using prelivo::cli::testing::MemFile;
using prelivo::cli::testing::MemorySystem;

std::string le(std::u16string_view text) { return prelivo::testing::utf16LeBytes(text); }

std::u16string units(std::string_view bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return text;
}

// Whether a CR LF pair ends a line, pairing bytes of 0x80 or above in
// code page 936.
template <class Text>
bool hasCrLf(const Text& t, bool gbk) {
    for (std::size_t i = 0; i + 1 < t.size();) {
        if (t[i] == '\r' && t[i + 1] == '\n') return true;
        const auto u = static_cast<std::make_unsigned_t<typename Text::value_type>>(t[i]);
        i += gbk && u >= 0x80 ? 2 : 1;
    }
    return false;
}

struct Outcome {
    int status;
    std::string out;
};

Outcome runFilter(const std::vector<std::string>& options, const std::string& a, const std::string& b, bool regular,
                  std::size_t readSize, std::size_t held, bool along) {
    MemorySystem system;
    system.outTakesBack = along;
    system.files["a"] = MemFile(a, regular);
    system.files["-"] = MemFile(b, regular);
    system.readSize = readSize;
    prelivo::cli::Limits limits;
    limits.held = held;
    std::vector<std::string> args = options;
    args.push_back("a");
    args.push_back("-");
    const int status = prelivo::cli::runJoinFilter(args, system, limits);
    if (status != 0 && (!system.out.empty() || system.err.empty())) std::abort();
    return {status, system.out};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned encoding = data[0] % 3;
    const unsigned newline = data[0] / 3 % 5;
    const bool regular = data[1] & 1;
    const std::size_t readSize = std::size_t{1} << (data[1] >> 1 & 7);
    const std::size_t held = data[1] & 0x10 ? 3 : std::size_t{1} << 20;
    const bool along = (data[1] & 0x20) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut = text.empty() ? 0 : data[1] % (text.size() + 1);

    const char* encodings[] = {"--encoding=gbk", "--encoding=utf-8", "--encoding=utf-16le"};
    const char* newlines[] = {"--newline=auto", "--newline=crlf", "--newline=lf", "--newline=any", "--newline=any-lf"};
    std::vector<std::string> options = {encodings[encoding], newlines[newline]};
    // The high bit: paragraph mode, which must give the core's result.
    const bool paragraphs = (data[0] & 0x80) != 0;
    if (paragraphs) options.push_back("--paragraphs");

    // What the text is, and what the join must give.
    bool bad = false;
    std::u16string wide;
    if (encoding == 0) {
        bad = text.find('\0') != std::string::npos;
    } else if (encoding == 1) {
        bad = text.find('\0') != std::string::npos ||
              prelivo::reference::referenceFault(text) != prelivo::reference::NO_FAULT;
        if (!bad) wide = prelivo::utf8ToUtf16(text);
    } else {
        wide = units(text);
        bad = text.size() % 2 != 0 || wide.find(u'\0') != std::u16string::npos;
    }
    // A byte order mark that starts the second file is dropped; the
    // reference join has no files, so such texts are left to the
    // comparison between the two ways of delivery.
    const std::string_view second = std::string_view(text).substr(cut);
    const bool bomCut = cut > 0 && ((encoding == 1 && second.starts_with("\xEF\xBB\xBF")) ||
                                    (encoding == 2 && cut % 2 == 0 && second.starts_with("\xFF\xFE")));

    const Outcome whole = runFilter(options, text.substr(0, cut), text.substr(cut), true, 1 << 20, 1 << 20, false);
    const Outcome other = runFilter(options, text.substr(0, cut), text.substr(cut), regular, readSize, held, along);
    if (whole.status != other.status || whole.out != other.out) std::abort();
    if (bad != (whole.status != 0)) std::abort();
    if (bad || bomCut) return 0;

    const LineBreak modes[] = {LineBreak::lf, LineBreak::crlf, LineBreak::lf, LineBreak::any, LineBreak::anyToLf};
    LineBreak lb = modes[newline];
    std::string expected;
    if (paragraphs) {
        if (newline == 0 && (encoding == 0 ? hasCrLf(text, true) : hasCrLf(wide, false))) lb = LineBreak::crlf;
        const auto kept = lb == LineBreak::crlf || lb == LineBreak::any ? prelivo::KeptBreak::crlf : prelivo::KeptBreak::lf;
        if (encoding == 0) {
            expected = prelivo::joinParagraphs<prelivo::Gbk>(text, kept);
        } else if (encoding == 1) {
            expected = prelivo::joinParagraphs<prelivo::Utf8>(text, kept);
        } else {
            expected = le(prelivo::joinParagraphs<prelivo::Utf16>(wide, kept));
        }
    } else if (encoding == 0) {
        if (newline == 0 && hasCrLf(text, true)) lb = LineBreak::crlf;
        expected = prelivo::reference::joinGbk(text, lb);
    } else {
        if (newline == 0 && hasCrLf(wide, false)) lb = LineBreak::crlf;
        const std::u16string joined = prelivo::reference::joinUtf16(wide, lb);
        expected = encoding == 1 ? prelivo::utf16ToUtf8(joined) : le(joined);
    }
    if (whole.out != expected) std::abort();
    return 0;
}
