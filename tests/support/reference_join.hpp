// The joining rules written out plainly, without any speed-up: a list of
// lines, then appending. The fast joiners are checked against these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "line_joiner.hpp"
#include "text.hpp"

namespace prelivo::reference {

// How many units of t, at a character start i, make a line end: 2 for
// CR LF, 1 for a bare LF or CR where the mode counts it, 0 for none.
template <class Char>
std::size_t lineEndAt(std::basic_string_view<Char> t, std::size_t i, LineBreak lb) {
    const bool lfNext = i + 1 < t.size() && t[i + 1] == Char('\n');
    if (t[i] == Char('\r') && lfNext) return 2;
    if (t[i] == Char('\n') && lb != LineBreak::crlf) return 1;
    if (t[i] == Char('\r') && (lb == LineBreak::any || lb == LineBreak::anyToLf)) return 1;
    return 0;
}

template <class Char>
std::basic_string<Char> keptBreak(LineBreak lb) {
    if (lb == LineBreak::lf || lb == LineBreak::anyToLf) return {Char('\n')};
    return {Char('\r'), Char('\n')};
}

// Splits at the line ends, pairing each byte of 0x80 or above with the
// next (which is then never a line end).
inline std::vector<std::string> gbkLines(std::string_view t, LineBreak lb = LineBreak::crlf) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    bool ended = true;  // no unfinished line
    while (i < t.size()) {
        if (const std::size_t end = lineEndAt(t, i, lb); end != 0) {
            lines.push_back(line);
            line.clear();
            ended = true;
            i += end;
        } else {
            const std::size_t len = (static_cast<unsigned char>(t[i]) >= 0x80 && i + 1 < t.size()) ? 2 : 1;
            line.append(t.substr(i, len));
            ended = false;
            i += len;
        }
    }
    if (!ended) lines.push_back(line);
    return lines;
}

// The last whole character, found by pairing from the line's start.
inline bool gbkEndsWithMark(std::string_view line) {
    std::string_view lastChar;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t len = static_cast<unsigned char>(line[i]) >= 0x80 && i + 1 < line.size() ? 2 : 1;
        lastChar = line.substr(i, len);
        i += len;
    }
    if (lastChar.size() == 1 && static_cast<unsigned char>(lastChar[0]) >= 0x80) return false;
    for (const auto& mark : LINE_END_MARKS) {
        if (mark.gbk == lastChar) return true;
    }
    return false;
}

inline std::string joinGbk(std::string_view t, LineBreak lb = LineBreak::crlf) {
    std::string out;
    for (const auto& line : gbkLines(t, lb)) {
        out += line;
        if (gbkEndsWithMark(line)) out += keptBreak<char>(lb);
    }
    return out;
}

inline std::u16string joinUtf16(std::u16string_view t, LineBreak lb = LineBreak::crlf) {
    std::vector<std::u16string> lines;
    std::u16string line;
    bool ended = true;
    for (std::size_t i = 0; i < t.size();) {
        if (const std::size_t end = lineEndAt(t, i, lb); end != 0) {
            lines.push_back(line);
            line.clear();
            ended = true;
            i += end;
        } else {
            line += t[i++];
            ended = false;
        }
    }
    if (!ended) lines.push_back(line);
    std::u16string out;
    for (const auto& l : lines) {
        out += l;
        bool mark = false;
        for (const auto& m : LINE_END_MARKS) mark = mark || (!l.empty() && l.back() == m.unicode);
        if (mark) out += keptBreak<char16_t>(lb);
    }
    return out;
}

inline constexpr LineBreak ALL_LINE_BREAKS[] = {LineBreak::crlf, LineBreak::lf, LineBreak::any, LineBreak::anyToLf};

inline const char* name(LineBreak lb) {
    switch (lb) {
        case LineBreak::crlf: return "crlf";
        case LineBreak::lf: return "lf";
        case LineBreak::any: return "any";
        case LineBreak::anyToLf: return "anyToLf";
    }
    return "?";
}

}  // namespace prelivo::reference
