// Paragraph mode written out plainly over code points, without any
// speed-up: the text split into a list of lines, then each rule applied to
// one whole line at a time. The streaming joiner is checked against this.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "text.hpp"

namespace prelivo::reference {

struct ParagraphLine {
    std::u32string text;
    bool ended;  // a line end follows
};

// Line ends are CR, LF, CR LF and form feed; a form feed right after a
// line end (or at the start) adds nothing.
inline std::vector<ParagraphLine> paragraphLines(std::u32string_view t) {
    std::vector<ParagraphLine> lines;
    std::u32string line;
    bool afterEnd = true;
    bool afterCr = false;
    for (const char32_t c : t) {
        if (afterEnd && ((c == U'\n' && afterCr) || c == U'\f')) {
            afterCr = false;
            continue;
        }
        if (c == U'\r' || c == U'\n' || c == U'\f') {
            lines.push_back({line, true});
            line.clear();
            afterEnd = true;
            afterCr = c == U'\r';
            continue;
        }
        line += c;
        afterEnd = false;
        afterCr = false;
    }
    if (!afterEnd) lines.push_back({line, false});
    return lines;
}

inline bool paraBlank(char32_t c) { return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x3000; }
inline bool paraDigit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19); }
inline bool paraNumeral(char32_t c) { return std::u32string_view(U"一二三四五六七八九十").find(c) != std::u32string_view::npos; }
inline bool paraNarrow(char32_t c) { return c > 0x20 && c < 0x2000 && c != 0x7F && c != 0xA0; }
inline bool paraLatin(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F);
}
inline bool paraMark(char32_t c) { return c < 0x10000 && isLineEndMark(static_cast<char16_t>(c)); }

// Full-width closing marks, and ， 、 ：, which no line of Chinese starts with.
inline bool paraCloser(char32_t c) { return c == U'，' || c == U'、' || c == U'：' || (c >= 0x80 && paraMark(c)); }

inline bool paraListItem(std::u32string_view r) {
    auto at = [&](std::size_t k) -> char32_t { return k < r.size() ? r[k] : 0; };
    if (std::u32string_view(U"•●○■□◆▪◦").find(at(0)) != std::u32string_view::npos) return true;
    if (std::u32string_view(U"-*–$#").find(at(0)) != std::u32string_view::npos && paraBlank(at(1))) return true;
    if (at(0) == U'(' || at(0) == U'（') {
        std::size_t k = 1;
        while (k <= 3 && (paraDigit(at(k)) || paraNumeral(at(k)))) ++k;
        return k > 1 && (at(k) == U')' || at(k) == U'）');
    }
    std::size_t k = 0;
    while (paraDigit(at(k))) ++k;
    if (k >= 1) {
        const bool closer = std::u32string_view(U".)、．）").find(at(k)) != std::u32string_view::npos;
        return k <= 3 && closer && !paraDigit(at(k + 1));
    }
    while (paraNumeral(at(k))) ++k;
    return k >= 1 && k <= 3 && at(k) == U'、';
}

inline bool paraSectionNumber(std::u32string_view r) {
    if (r.size() < 3 || r.size() > 16 || !(r[0] >= U'0' && r[0] <= U'9')) return false;
    bool innerDot = false;
    for (std::size_t k = 0; k < r.size(); ++k) {
        if (r[k] == U'.') {
            innerDot = innerDot || (k + 1 < r.size() && r[k + 1] >= U'0' && r[k + 1] <= U'9');
        } else if (!(r[k] >= U'0' && r[k] <= U'9')) {
            return false;
        }
    }
    return innerDot;
}

// The rules over lines. modeWidths (the widths of the lines without a mark)
// and allWidths (of all lines) come in with those of the lines looked over
// first, and each line's are added.
inline std::u32string joinParagraphLines(const std::vector<ParagraphLine>& lines, bool crlf,
                                         std::vector<std::size_t>& modeWidths, std::vector<std::size_t>& allWidths) {
    enum class Tail { wide, narrow, hyphen, number, mark };
    const std::u32string brk = crlf ? U"\r\n" : U"\n";
    std::u32string out;
    bool open = false;
    Tail tail = Tail::wide;
    int prevIndent = 0;
    bool prevShort = false;
    bool prevFull = false;
    std::vector<std::size_t> widths;  // of the lines without a mark so far
    std::size_t prevWidth = 0;        // of the last line without a mark
    // The page's measure: the top of the 4-column step of widths (20 to
    // 251) whose lines without a mark have the most columns in all, the
    // first to get there on a tie.
    auto measureOf = [&] {
        std::array<std::size_t, 63> total{};
        std::size_t measure = 0, most = 0;
        for (const std::size_t w : modeWidths) {
            if (w < 20 || w >= 252) continue;
            total[w / 4] += w;
            if (total[w / 4] > most) {
                most = total[w / 4];
                measure = w / 4 * 4 + 3;
            }
        }
        return measure;
    };
    for (const auto& [l, ended] : lines) {
        std::size_t i = 0;
        int indent = 0;
        for (; i < l.size() && paraBlank(l[i]); ++i) indent += l[i] == 0x3000 ? 2 : l[i] == U'\t' ? 4 : 1;
        if (i == l.size()) {
            if (open && tail != Tail::number && !(prevFull && tail == Tail::wide)) {
                out += brk;
                open = false;
            }
            prevIndent = 0;
            continue;
        }
        std::size_t j = l.size();
        while (paraBlank(l[j - 1])) --j;
        std::size_t width = 0;
        for (std::size_t k = 0; k < j; ++k) width += l[k] >= 0x800 ? 2 : 1;

        // Numbers alone (a page number, 7 / 57, or a table's cell) stand
        // on a line of their own, but after a hyphen.
        bool numbers = l[i] >= U'0' && l[i] <= U'9';
        for (std::size_t k = i; k < j; ++k) {
            numbers = numbers && ((l[k] >= U'0' && l[k] <= U'9') || l[k] == U'/' || l[k] == U' ' || l[k] == U'\t');
        }
        std::size_t from = 0;
        if (open) {
            // The first word of this line, with a space, would have fit on
            // the line before with 6 columns to spare, or in four fifths of
            // the page's measure.
            std::size_t word = l[i] >= 0x800 ? 2 : 1;
            if (l[i] < 0x80) {
                word = 0;
                while (word < 64 && i + word < j && l[i + word] > 0x20 && l[i + word] < 0x7F) ++word;
            }
            const bool fits = prevWidth + 1 + word + 6 <= width || 10 * (prevWidth + 1 + word) < 8 * measureOf();
            const bool ends = prevShort || indent >= prevIndent + 4 || fits ||
                              paraListItem(std::u32string_view(l).substr(i));
            const bool starts = tail == Tail::mark ? !paraCloser(l[i])
                                                   : (numbers && tail != Tail::hyphen) ||
                                                         (tail != Tail::number && !paraCloser(l[i]) && ends);
            if (starts) {
                out += brk;
            } else {
                from = i;
                if ((tail == Tail::narrow || tail == Tail::number) && paraNarrow(l[i])) out += U' ';
            }
        }
        prevIndent = indent;
        out += l.substr(from, j - from);

        std::size_t typical = 0;
        const std::size_t recent = std::min<std::size_t>(widths.size(), 8);
        for (std::size_t k = widths.size() - recent; k < widths.size(); ++k) typical = std::max(typical, widths[k]);
        // The page's edge: the top of the widest 4-column step of widths
        // (20 to 251) that two lines so far reach.
        std::array<std::size_t, 63> reach{};
        std::size_t edge = 0;
        for (const std::size_t w : allWidths) {
            if (w < 20 || w >= 252) continue;
            if (++reach[w / 4] >= 2) edge = std::max(edge, w / 4 * 4 + 3);
        }
        // A command after a shell prompt, or a heading after its mark,
        // ends at its line's end.
        const bool command = j - i >= 2 && (l[i] == U'$' || l[i] == U'#') && paraBlank(l[i + 1]);
        prevShort = command || numbers || 10 * width < 7 * typical || 10 * width < 5 * edge;
        std::size_t widest = 0;
        for (const std::size_t w : widths) widest = std::max(widest, w);
        prevFull = widest >= 20 && 10 * width >= 9 * widest && width <= widest;

        // A footnote number after a full-width mark: 1 to 3 digits, or
        // the same in brackets after blanks.
        const bool bracket = l[j - 1] == U']';
        const std::size_t numberEnd = bracket ? j - 1 : j;
        std::size_t k = numberEnd;
        while (k > i && l[k - 1] >= U'0' && l[k - 1] <= U'9') --k;
        const std::size_t digits = numberEnd - k;
        if (bracket) {
            if (k > i && l[k - 1] == U'[') {
                --k;
                while (k > i && paraBlank(l[k - 1])) --k;
            } else {
                k = i;  // no footnote
            }
        }
        const bool footnote = digits >= 1 && digits <= 3 && k > i && paraMark(l[k - 1]) && l[k - 1] >= 0x80;
        allWidths.push_back(width);
        if (paraMark(l[j - 1]) || footnote) {
            // Its break waits for the next line, which may start with a
            // closing mark and so go on.
            open = ended;
            tail = Tail::mark;
            continue;
        }
        open = true;
        widths.push_back(width);
        modeWidths.push_back(width);
        prevWidth = width;
        if (paraSectionNumber(std::u32string_view(l).substr(i, j - i))) {
            tail = Tail::number;
        } else if ((l[j - 1] == U'-' || l[j - 1] == 0x2010) && j - 1 > i && paraLatin(l[j - 2])) {
            tail = Tail::hyphen;
        } else {
            tail = paraNarrow(l[j - 1]) ? Tail::narrow : Tail::wide;
        }
    }
    if (open && (lines.empty() || lines.back().ended)) out += brk;
    return out;
}

// The first 256 lines that end (or all, if fewer) are looked over before
// the text is joined: their widths are where the page's measure and edge
// start from.
inline std::u32string joinParagraphs(std::u32string_view text, bool crlf = false) {
    const auto lines = paragraphLines(text);
    std::size_t first = 0;
    for (std::size_t ends = 0; first < lines.size() && ends < 256; ++first) ends += lines[first].ended;
    std::vector<std::size_t> modeWidths, allWidths;
    const std::vector<ParagraphLine> lead(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    joinParagraphLines(lead, crlf, modeWidths, allWidths);
    return joinParagraphLines(lines, crlf, modeWidths, allWidths);
}

}  // namespace prelivo::reference
