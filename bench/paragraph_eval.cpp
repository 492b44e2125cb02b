// How well a join rebuilds the paragraphs of real text. Each input NAME.in.txt
// (UTF-8) has beside it NAME.truth.txt: the same characters, one true
// paragraph or heading per line (blanks do not count). Both the default
// rule and paragraph mode join every input, and per input and per folder
// this prints:
//  - alone: true paragraphs and headings that come out alone on one line;
//  - inside: line breaks kept inside a true paragraph;
//  - fused: joins where a Latin letter or digit meets another without a
//    space;
//  - carried: joins left with blanks other than one space between two
//    narrow characters (indentation or trailing blanks carried into a line);
//  - lost: characters other than blanks and line ends that differ from
//    the input (must be 0).
// Usage: paragraph_eval [--show] [--misses] FOLDER...
//   --show prints each output; --misses prints each true paragraph that is
//   not alone, with how it went wrong, to see what kind of line a rule missed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "line_joiner.hpp"
#include "paragraph_joiner.hpp"
#include "utf_convert.hpp"
#include "utf32.hpp"

namespace {

namespace fs = std::filesystem;

std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        char32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
        for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

// For showing a paragraph: through UTF-16, which the core converts.
std::string encodeUtf8(const std::u32string& s) { return prelivo::utf16ToUtf8(prelivo::testing::toUtf16(s)); }

bool isLineEnd(char32_t c) { return c == '\r' || c == '\n' || c == '\f'; }
bool isBlankOrEnd(char32_t c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || c == '\v' || isLineEnd(c); }
bool isLatinAlnum(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F);
}
bool isNarrow(char32_t c) { return c > 0x20 && c < 0x2000 && c != 0xA0; }

// A text as its characters that are no blank, with what stood before each.
struct Stream {
    std::u32string chars;
    std::vector<bool> breakBefore;       // a line end stands between chars[k-1] and chars[k]
    std::vector<std::u32string> gapBefore;  // the blanks and line ends there
};

Stream streamOf(const std::u32string& text) {
    Stream s;
    std::u32string gap;
    for (const char32_t c : text) {
        if (isBlankOrEnd(c)) {
            gap += c;
            continue;
        }
        s.chars += c;
        s.breakBefore.push_back(std::any_of(gap.begin(), gap.end(), isLineEnd));
        s.gapBefore.push_back(gap);
        gap.clear();
    }
    return s;
}

struct Figures {
    int units = 0, alone = 0, inside = 0, joins = 0, fused = 0, carried = 0, lost = 0;
    void add(const Figures& f) {
        units += f.units, alone += f.alone, inside += f.inside, joins += f.joins;
        fused += f.fused, carried += f.carried, lost += f.lost;
    }
};

Figures measure(const Stream& in, const std::vector<bool>& unitStart, const std::u32string& outText,
                std::string* misses = nullptr) {
    const Stream out = streamOf(outText);
    Figures f;
    const std::size_t n = in.chars.size();
    if (out.chars != in.chars) {
        std::size_t a = 0;
        while (a < n && a < out.chars.size() && in.chars[a] == out.chars[a]) ++a;
        std::size_t b = 0;
        while (b < n - a && b < out.chars.size() - a && in.chars[n - 1 - b] == out.chars[out.chars.size() - 1 - b]) ++b;
        f.lost = static_cast<int>(std::max(n, out.chars.size()) - a - b);
        return f;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (!unitStart[k]) continue;
        std::size_t end = k + 1;
        while (end < n && !unitStart[end]) ++end;
        bool alone = (k == 0 || out.breakBefore[k]) && (end == n || out.breakBefore[end]);
        for (std::size_t m = k + 1; m < end && alone; ++m) alone = !out.breakBefore[m];
        ++f.units;
        f.alone += alone;
        if (misses && !alone) {
            // '<' joined to the line before, '>' to the line after, '|' a break inside.
            std::string how;
            if (k != 0 && !out.breakBefore[k]) how += '<';
            if (end != n && !out.breakBefore[end]) how += '>';
            for (std::size_t m = k + 1; m < end; ++m)
                if (out.breakBefore[m]) how += '|';
            std::u32string unit = in.chars.substr(k, end - k);
            if (unit.size() > 60) unit = unit.substr(0, 28) + U"…" + unit.substr(unit.size() - 28);
            *misses += "  " + how + "\t" + encodeUtf8(unit) + "\n";
        }
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (out.breakBefore[k] && !unitStart[k]) ++f.inside;
        if (!in.breakBefore[k] || out.breakBefore[k]) continue;
        ++f.joins;
        const std::u32string& gap = out.gapBefore[k];
        if (gap.empty() && isLatinAlnum(in.chars[k - 1]) && isLatinAlnum(in.chars[k])) ++f.fused;
        const bool oneSpace = gap == U" " && isNarrow(in.chars[k - 1]) && isNarrow(in.chars[k]);
        if (!gap.empty() && !oneSpace) ++f.carried;
    }
    return f;
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void print(const char* name, const char* mode, const Figures& f) {
    std::printf("%-34s %-10s alone %4d/%-4d %5.1f %%  inside %4d  fused %3d  carried %3d  lost %d   (%d joins)\n", name,
                mode, f.alone, f.units, f.units ? 100.0 * f.alone / f.units : 0.0, f.inside, f.fused, f.carried, f.lost,
                f.joins);
}

}  // namespace

int main(int argc, char** argv) {
    bool show = false, showMisses = false;
    std::vector<fs::path> folders;
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == "--show") {
            show = true;
        } else if (std::string(argv[k]) == "--misses") {
            showMisses = true;
        } else {
            folders.emplace_back(argv[k]);
        }
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: paragraph_eval [--show] [--misses] FOLDER...\n");
        return 2;
    }
    int status = 0;
    for (const auto& folder : folders) {
        std::vector<fs::path> inputs;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 7 && name.ends_with(".in.txt")) inputs.push_back(entry.path());
        }
        std::sort(inputs.begin(), inputs.end());
        Figures totalRule, totalParagraphs;
        for (const auto& input : inputs) {
            std::string stem = input.filename().string();
            stem.resize(stem.size() - 7);
            const std::string text = readFile(input);
            const std::string truth = readFile(input.parent_path() / (stem + ".truth.txt"));
            const Stream in = streamOf(decodeUtf8(text));

            // The truth's lines mark where each paragraph starts.
            std::vector<bool> unitStart(in.chars.size(), false);
            std::u32string truthChars;
            std::istringstream lines(truth);
            for (std::string l; std::getline(lines, l);) {
                const Stream unit = streamOf(decodeUtf8(l));
                if (unit.chars.empty()) continue;
                if (truthChars.size() < unitStart.size()) unitStart[truthChars.size()] = true;
                truthChars += unit.chars;
            }
            if (truthChars != in.chars) {
                std::size_t a = 0;
                while (a < truthChars.size() && a < in.chars.size() && truthChars[a] == in.chars[a]) ++a;
                std::fprintf(stderr, "%s: the truth's characters differ from the input's at character %zu\n",
                             input.string().c_str(), a);
                status = 1;
                continue;
            }

            prelivo::LineJoiner<prelivo::Utf8> rule(prelivo::LineBreak::lf);
            std::string ruleOut;
            rule.feed(text, ruleOut);
            rule.finish(ruleOut);
            const std::string paragraphOut = prelivo::joinParagraphs<prelivo::Utf8>(text);
            if (show) std::printf("----- %s, paragraph mode\n%s\n-----\n", stem.c_str(), paragraphOut.c_str());

            const Figures a = measure(in, unitStart, decodeUtf8(ruleOut));
            std::string misses;
            const Figures b = measure(in, unitStart, decodeUtf8(paragraphOut), showMisses ? &misses : nullptr);
            const std::string label = folder.filename().string() + "/" + stem;
            print(label.c_str(), "rule", a);
            print(label.c_str(), "paragraphs", b);
            std::fputs(misses.c_str(), stdout);
            totalRule.add(a);
            totalParagraphs.add(b);
            if (b.lost != 0) status = 1;
        }
        const std::string label = folder.filename().string() + " (all)";
        print(label.c_str(), "rule", totalRule);
        print(label.c_str(), "paragraphs", totalParagraphs);
        std::printf("\n");
    }
    return status;
}
