#include "paragraph_joiner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

#include "block_scan.hpp"
#include "kernels.hpp"
#include "marks.hpp"
#include "target_section.hpp"
#include "text.hpp"

// SSE2 where the build has it (every x86_64, and the 32-bit build, which
// asks for SSE2 processors); it is used unless the plain kernel is in use
// (PRELIVO_KERNEL=plain), as for the join.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define PRELIVO_PARAGRAPH_SSE2 1
#endif
#ifdef PRELIVO_KERNEL_AVX
#include <immintrin.h>
#endif

namespace prelivo {
namespace {

template <class Encoding>
constexpr bool IS_GBK = std::is_same_v<Encoding, Gbk>;
template <class Encoding>
constexpr bool IS_UTF8 = std::is_same_v<Encoding, Utf8>;

// A line held longer than this is written out as it goes, all but its
// last KEEP units.
constexpr std::size_t HOLD_LIMIT = 4096;
constexpr std::size_t KEEP = 64;

template <class Unit>
std::uint32_t value(Unit u) noexcept {
    return static_cast<std::make_unsigned_t<Unit>>(u);
}

// p[0] << 8 | p[1] for bytes, in one load (the key of a pair in code page
// 936).
[[gnu::always_inline]] inline unsigned pairAt(const char* p) noexcept {
    std::uint16_t pair;
    std::memcpy(&pair, p, sizeof pair);
    if constexpr (std::endian::native == std::endian::little) pair = static_cast<std::uint16_t>(pair >> 8 | pair << 8);
    return pair;
}

// Whether p starts with a CR LF, in one load and compare (the compilers
// make two of the two tests).
template <class Unit>
[[gnu::always_inline]] inline bool isCrLf(const Unit* p) noexcept {
    using Pair = std::conditional_t<sizeof(Unit) == 1, std::uint16_t, std::uint32_t>;
    constexpr unsigned BITS = 8 * sizeof(Unit);
    constexpr Pair CR_LF = std::endian::native == std::endian::little ? Pair{'\r' | Pair{'\n'} << BITS}
                                                                      : Pair{'\n' | Pair{'\r'} << BITS};
    Pair pair;
    std::memcpy(&pair, p, sizeof pair);
    return pair == CR_LF;
}

// One character as the rules see it: its code point (for code page 936,
// for the few characters the rules name) and its units.
struct Char {
    char32_t cp = 0;
    unsigned len = 1;
    unsigned key = 0;  // code page 936: (lead << 8) | trail, or the byte
};

// A code page 936 character that no rule asks about, and a byte that is
// not valid UTF-8.
constexpr char32_t OTHER_WIDE = 0xE000;
constexpr char32_t INVALID = 0xFFFD;

// The code page 936 characters the rules look for, beside ASCII.
struct GbkName {
    std::uint16_t key;
    char16_t cp;
};
constexpr GbkName GBK_NAMES[] = {
    {0xA1A1, 0x3000}, {0xA1A2, 0x3001}, {0xA1F1, 0x25CF}, {0xA1F0, 0x25CB}, {0xA1F6, 0x25A0}, {0xA1F5, 0x25A1},
    {0xA1F4, 0x25C6}, {0xA843, 0x2013}, {0xA3A8, 0xFF08}, {0xA3A9, 0xFF09}, {0xA3AE, 0xFF0E}, {0xD2BB, 0x4E00},
    {0xB6FE, 0x4E8C}, {0xC8FD, 0x4E09}, {0xCBC4, 0x56DB}, {0xCEE5, 0x4E94}, {0xC1F9, 0x516D}, {0xC6DF, 0x4E03},
    {0xB0CB, 0x516B}, {0xBEC5, 0x4E5D}, {0xCAAE, 0x5341}, {0xA3B0, 0xFF10}, {0xA3B1, 0xFF11}, {0xA3B2, 0xFF12},
    {0xA3B3, 0xFF13}, {0xA3B4, 0xFF14}, {0xA3B5, 0xFF15}, {0xA3B6, 0xFF16}, {0xA3B7, 0xFF17}, {0xA3B8, 0xFF18},
    {0xA3B9, 0xFF19}, {0xA3AC, 0xFF0C}, {0xA3BA, 0xFF1A},
};

// GBK_NAMES in a table by a hash of the key, so that a key is one look
// and no search: a line starting with 一 is common, and a search's end is
// as good as random. The multiplier is the first odd one from 2^32 over
// the golden ratio that puts every name in a slot of its own.
constexpr unsigned NAME_SLOT_BITS = 8;
constexpr unsigned nameSlot(unsigned key, std::uint32_t multiplier) noexcept {
    return static_cast<std::uint32_t>(key * multiplier) >> (32 - NAME_SLOT_BITS);
}
constexpr std::uint32_t NAME_MULTIPLIER = [] {
    for (std::uint32_t m = 0x9E3779B1;; m += 2) {
        bool used[1u << NAME_SLOT_BITS] = {};
        bool apart = true;
        for (const auto& name : GBK_NAMES) {
            apart = apart && !used[nameSlot(name.key, m)];
            used[nameSlot(name.key, m)] = true;
        }
        if (apart) return m;
    }
}();
// Empty slots hold 0xFFFF, which is no name's key.
constexpr std::array<GbkName, 1u << NAME_SLOT_BITS> NAME_TABLE = [] {
    std::array<GbkName, 1u << NAME_SLOT_BITS> t{};
    for (auto& slot : t) slot = {0xFFFF, static_cast<char16_t>(OTHER_WIDE)};
    for (const auto& name : GBK_NAMES) t[nameSlot(name.key, NAME_MULTIPLIER)] = name;
    return t;
}();

inline char32_t gbkCodePoint(unsigned key) noexcept {
    const GbkName& slot = NAME_TABLE[nameSlot(key, NAME_MULTIPLIER)];
    return slot.key == key ? slot.cp : OTHER_WIDE;
}

template <class Encoding>
[[gnu::always_inline]] inline bool isMark(const Char& c) noexcept {
    if constexpr (std::is_same_v<Encoding, Gbk>) {
        return (c.len != 1 || c.key < 0x80) && detail::isGbkMarkKey(c.key);
    } else {
        return c.cp < 0x10000 && detail::isWideMark(static_cast<char16_t>(c.cp));
    }
}

// A full-width closing mark, or a full-width comma, enumeration comma or
// colon: Chinese type never starts a line with one, so a line that starts
// with one goes on from the line before, whatever that ends in (PDF text
// breaks lines at a quote or a bracket: “file2”和“file3”⏎）可以).
template <class Encoding>
[[gnu::always_inline]] inline bool isCloser(const Char& c) noexcept {
    if (c.cp == 0xFF0C || c.cp == 0x3001 || c.cp == 0xFF1A) return true;
    if constexpr (std::is_same_v<Encoding, Gbk>) {
        return c.len == 2 && detail::isGbkMarkKey(c.key);
    } else {
        return c.cp >= 0x80 && isMark<Encoding>(c);
    }
}

// How many bytes of 0x80 or above stand right before q, back to lo at
// most. In code page 936 a byte below 0x80 always ends a character (alone
// or as a trail byte), so the byte at q is a trail byte exactly when this
// run, which starts at a character start, is odd. Eight bytes at a time.
std::size_t highRunBefore(const char* p, std::size_t lo, std::size_t q) noexcept {
    std::size_t k = q;
    while (k - lo >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p + k - 8, 8);
        if ((word & 0x8080808080808080ull) != 0x8080808080808080ull) break;
        k -= 8;
    }
    while (k > lo && value(p[k - 1]) >= 0x80) --k;
    return q - k;
}

// The character that starts at i, before e.
template <class Encoding, class Unit>
[[gnu::always_inline]] inline Char decode(const Unit* p, std::size_t i, std::size_t e) noexcept {
    const std::uint32_t u = value(p[i]);
    if constexpr (IS_GBK<Encoding>) {
        if (u >= 0x80) {
            if (i + 1 == e) return {OTHER_WIDE, 1, u};  // a lead byte without its trail
            const unsigned key = u << 8 | value(p[i + 1]);
            return {gbkCodePoint(key), 2, key};
        }
        return {u, 1, u};
    } else if constexpr (IS_UTF8<Encoding>) {
        if (u < 0x80) return {u, 1};
        unsigned len = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : u >= 0xC0 ? 2 : 0;
        if (len == 0 || u > 0xF4 || e - i < len) return {INVALID, 1};
        char32_t cp = u & (0x3F >> (len - 1));
        for (unsigned k = 1; k < len; ++k) {
            const std::uint32_t b = value(p[i + k]);
            if ((b & 0xC0) != 0x80) return {INVALID, 1};
            cp = cp << 6 | (b & 0x3F);
        }
        // An overlong form (C0 89 for a tab) is no character, let alone a
        // blank.
        constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < LEAST[len] || cp > 0x10FFFF) return {INVALID, 1};
        return {cp, len};
    } else {
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < e) {
            const std::uint32_t low = value(p[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) return {0x10000 + ((u - 0xD800) << 10 | (low - 0xDC00)), 2};
        }
        return {u, 1};
    }
}

// The character that ends at j; lo < j is a character start.
template <class Encoding, class Unit>
[[gnu::always_inline]] inline Char decodeBefore(const Unit* p, std::size_t lo, std::size_t j) noexcept {
    if constexpr (IS_GBK<Encoding>) {
        if (j - lo >= 2 && highRunBefore(p, lo, j - 1) % 2 == 1) return decode<Encoding>(p, j - 2, j);
        return decode<Encoding>(p, j - 1, j);
    } else if constexpr (IS_UTF8<Encoding>) {
        std::size_t k = j - 1;
        while (k > lo && j - k < 4 && (value(p[k]) & 0xC0) == 0x80) --k;
        const Char c = decode<Encoding>(p, k, j);
        if (k + c.len == j) return c;
        return decode<Encoding>(p, j - 1, j);
    } else {
        const std::uint32_t u = value(p[j - 1]);
        if (u >= 0xDC00 && u < 0xE000 && j - lo >= 2) {
            const Char c = decode<Encoding>(p, j - 2, j);
            if (c.len == 2) return c;
        }
        return decode<Encoding>(p, j - 1, j);
    }
}

bool isBlank(char32_t cp) noexcept { return cp == 0x20 || cp == 0x09 || cp == 0xA0 || cp == 0x3000; }
int indentWidth(char32_t cp) noexcept { return cp == 0x3000 ? 2 : cp == 0x09 ? 4 : 1; }
bool isAsciiDigit(char32_t cp) noexcept { return cp >= '0' && cp <= '9'; }
bool isDigit(char32_t cp) noexcept { return isAsciiDigit(cp) || (cp >= 0xFF10 && cp <= 0xFF19); }
bool isLatinAlnum(char32_t cp) noexcept {
    return isAsciiDigit(cp) || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
           (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) || (cp >= 0x370 && cp <= 0x52F);
}
// Latin, Greek and Cyrillic text with its punctuation: between two of
// these a join needs a space.
bool isNarrow(char32_t cp) noexcept { return cp > 0x20 && cp < 0x2000 && cp != 0x7F && cp != 0xA0; }
// 一 to 十 as bits from U+4E00 to U+56DB, and one bit past them that all
// other characters are taken to: a look without a branch, since a line
// starts with a character from U+4E00 to U+56DB as good as at random.
constexpr char32_t NUMERALS_FROM = 0x4E00;
constexpr std::size_t NUMERALS_SPAN = 0x56DB - NUMERALS_FROM + 2;
constexpr std::array<std::uint64_t, (NUMERALS_SPAN + 63) / 64> NUMERAL_BITS = [] {
    std::array<std::uint64_t, (NUMERALS_SPAN + 63) / 64> bits{};
    for (const char32_t cp : {U'一', U'二', U'三', U'四', U'五', U'六', U'七', U'八', U'九', U'十'}) {
        const std::size_t k = cp - NUMERALS_FROM;
        bits[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    return bits;
}();
inline bool isChineseNumeral(char32_t cp) noexcept {
    const std::size_t k = std::min<std::size_t>(static_cast<char32_t>(cp - NUMERALS_FROM), NUMERALS_SPAN - 1);
    return (NUMERAL_BITS[k / 64] >> (k % 64) & 1) != 0;
}

// Whether a line whose text starts at i is a list item: a bullet, "- ",
// "* " or "– ", one to three digits and . ) 、 ． ） not followed by a
// digit (so 1.2 is no item), one to three digits or Chinese numerals in
// brackets, or Chinese numerals and 、.
// Whether an item can start with this character: most lines start with
// none of them.
// Every test is made, joined by | rather than ||: no branch to mispredict.
[[gnu::always_inline]] inline bool mayStartItem(char32_t first) noexcept {
    const bool low = (first == '-') | (first == '*') | (first == '(') | (first == '$') | (first == '#') |
                     (static_cast<char32_t>(first - '0') < 10);
    const bool high = (static_cast<char32_t>(first - 0x25A0) < 0x50) | (first == 0x2022) | (first == 0x2013) |
                      (first == 0xFF08) | (static_cast<char32_t>(first - 0xFF10) < 10) | isChineseNumeral(first);
    return first < 0x2000 ? low : high;
}

// Whether the line at i (whose first character is a Chinese numeral) is
// an item: one to three numerals and 、. Decoded no further than that:
// many a line of Chinese starts with 一.
template <class Encoding, class Unit>
bool isNumeralItem(const Unit* p, std::size_t i, std::size_t e) noexcept {
    int numerals = 0;
    for (std::size_t k = i; k < e;) {
        const Char ch = decode<Encoding>(p, k, e);
        if (numerals == 3 || !isChineseNumeral(ch.cp)) return numerals >= 1 && ch.cp == 0x3001;
        ++numerals;
        k += ch.len;
    }
    return false;
}

template <class Encoding, class Unit>
bool isListItem(const Unit* p, std::size_t i, std::size_t e, char32_t first) noexcept {
    if (!mayStartItem(first)) return false;
    if (isChineseNumeral(first)) return isNumeralItem<Encoding>(p, i, e);
    char32_t c[6] = {};
    std::size_t count = 0;
    for (std::size_t k = i; k < e && count < 6; ++count) {
        const Char ch = decode<Encoding>(p, k, e);
        c[count] = ch.cp;
        k += ch.len;
    }
    switch (c[0]) {
        case 0x2022: case 0x25CF: case 0x25CB: case 0x25A0: case 0x25A1: case 0x25C6: case 0x25AA: case 0x25E6:
            return true;
        case '-': case '*': case 0x2013: case '$': case '#':
            return count > 1 && isBlank(c[1]);
        case '(': case 0xFF08: {
            std::size_t k = 1;
            while (k < count && k <= 3 && (isDigit(c[k]) || isChineseNumeral(c[k]))) ++k;
            return k > 1 && k <= 3 + 1 && k < count && (c[k] == ')' || c[k] == 0xFF09);
        }
        default:
            break;
    }
    std::size_t k = 0;
    if (isDigit(c[0])) {
        while (k < count && isDigit(c[k])) ++k;
        if (k > 3 || k == count) return false;
        const bool closer = c[k] == '.' || c[k] == ')' || c[k] == 0x3001 || c[k] == 0xFF0E || c[k] == 0xFF09;
        return closer && (k + 1 == count || !isDigit(c[k + 1]));
    }
    while (k < count && isChineseNumeral(c[k])) ++k;
    return k >= 1 && k <= 3 && k < count && c[k] == 0x3001;
}

// All ones for true, all zeros for false.
inline std::size_t maskOf(bool b) noexcept { return std::size_t{0} - std::size_t{b}; }
// c ? a : b without a branch: on a condition as good as random a branch
// costs more than the whole select. GCC makes a conditional move of ?:
// when told that the condition is even odds (else it makes a branch at
// times); the other compilers get a mask, four instructions for the one
// (the moves took 18 instructions a line off code page 936, and made it 3
// to 5 % faster).
inline std::size_t choose(bool c, std::size_t a, std::size_t b) noexcept {
#if defined(__GNUC__) && !defined(__clang__)
    return __builtin_expect_with_probability(c, true, 0.5) ? a : b;
#else
    return b ^ ((a ^ b) & maskOf(c));
#endif
}

// Whether the key (code page 936) or code point below 0x10000 of a line's
// last character is a mark.
template <class Encoding>
[[gnu::always_inline]] inline bool isMarkKey(unsigned key) noexcept {
    if constexpr (IS_GBK<Encoding>) {
        return detail::isGbkMarkKey(key);
    } else {
        return detail::isWideMark(static_cast<char16_t>(key));
    }
}

// What the block path needs of a line's first and last characters, looked
// up by code point (below 0x10000) or, for code page 936, by key: most
// lines start and end with a CJK character that no rule names, and one
// look at a byte says so; any other goes the long way, through decode and
// the rules' own tests. Built from those tests, so they stay the truth.
struct CharTables {
    // How a line starting with it starts: FIRST_PLAIN, no blank, nothing
    // an item starts with, not narrow, and a word of two columns; and
    // FIRST_CLOSER, a closer too (， starts many a line of PDF text).
    static constexpr std::uint8_t FIRST_PLAIN = 1;
    static constexpr std::uint8_t FIRST_CLOSER = 2;
    std::array<std::uint8_t, 0x10000> first{};
    // How a line ending in it ends, in one look: LAST_MARK (it keeps its
    // break), else LAST_NARROW or neither (wide); and LAST_ODD, no usual
    // line ends so (a blank, a digit, a bracket or hyphen). The first
    // three bits are the paragraph's Tail as the block path sets it.
    static constexpr std::uint8_t LAST_NARROW = 1;
    static constexpr std::uint8_t LAST_MARK = 4;
    static constexpr std::uint8_t LAST_ODD = 8;
    std::array<std::uint8_t, 0x10000> last{};
};

template <class Encoding>
const CharTables& charTables() noexcept {
    static const CharTables tables = [] {
        CharTables t;
        for (unsigned key = 0; key < 0x10000; ++key) {
            Char c;
            if constexpr (IS_GBK<Encoding>) {
                if (key >= 0x100 && key < 0x8000) continue;  // no key
                c = key < 0x80 ? Char{key, 1, key} : Char{gbkCodePoint(key), key < 0x100 ? 1u : 2u, key};
                if (key >= 0x80 && key < 0x100) {  // a lone lead byte: always the long way
                    t.last[key] = CharTables::LAST_ODD;
                    continue;
                }
            } else {
                if (key >= 0xD800 && key < 0xE000) {  // surrogates: always the long way
                    t.last[key] = CharTables::LAST_ODD;
                    continue;
                }
                c = Char{key, 1, 0};
            }
            const bool wideWord = IS_GBK<Encoding> ? c.len == 2 : c.cp >= 0x800;
            if (wideWord && key >= 0x80 && !isBlank(c.cp) && !mayStartItem(c.cp) && !isNarrow(c.cp)) {
                t.first[key] = static_cast<std::uint8_t>(CharTables::FIRST_PLAIN |
                                                         (isCloser<Encoding>(c) ? CharTables::FIRST_CLOSER : 0));
            }
            const bool odd = isBlank(c.cp) || isAsciiDigit(c.cp) || c.cp == ']' || c.cp == '-' || c.cp == 0x2010;
            const std::uint8_t ends = isMarkKey<Encoding>(key) ? CharTables::LAST_MARK
                                      : isNarrow(c.cp)          ? CharTables::LAST_NARROW
                                                                : 0;
            t.last[key] = static_cast<std::uint8_t>(ends | (odd ? CharTables::LAST_ODD : 0));
        }
        return t;
    }();
    return tables;
}

// CharTables::first of the first character of the line [s, e), e - s >= 2,
// where it is quick to tell; else 0.
template <class Encoding, class Unit>
[[gnu::always_inline]] inline unsigned firstOf(const Unit* p, std::size_t s, std::size_t e,
                                               const CharTables& t) noexcept {
    if constexpr (IS_GBK<Encoding>) {
        // An ASCII first byte gives a key below 0x8000, which holds 0.
        return t.first[pairAt(p + s)];
    } else if constexpr (IS_UTF8<Encoding>) {
        // Only a three-byte form (E0 to EF and two continuation bytes);
        // an overlong one is below 0x800, where the table holds 0.
        if (e - s < 3) return 0;
        const std::uint32_t u = value(p[s]);
        const std::uint32_t b1 = value(p[s + 1]);
        const std::uint32_t b2 = value(p[s + 2]);
        const bool three = ((u & 0xF0) == 0xE0) & ((b1 & 0xC0) == 0x80) & ((b2 & 0xC0) == 0x80);
        return three ? t.first[(u & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F)] : 0u;
    } else {
        return t.first[value(p[s])];
    }
}

// The last character of the line [s, e), e - s >= 2, as decodeBefore would
// give it, where that is quick: its key or code point below 0x10000 (for
// code page 936 the byte or lead << 8 | trail, lastLen its units); else
// false. CharTables::last tells the rest. In code page 936 and UTF-16 it
// is always quick: a lone lead byte, or a surrogate, is odd in the table,
// and its line goes the long way.
template <class Encoding, class Unit>
[[gnu::always_inline]] inline bool quickLast(const Unit* p, std::size_t s, std::size_t e, unsigned lastLen,
                                              unsigned& key) noexcept {
    if constexpr (IS_GBK<Encoding>) {
        // The two units before e, less the first where they are no pair:
        // no branch, whether a line ends in a pair is as good as random.
        // (e - s >= 2, so p[e - 2] is the line's.)
        key = pairAt(p + e - 2) & ((1u << 8 * lastLen) - 1);
        return true;
    } else if constexpr (IS_UTF8<Encoding>) {
        const std::uint32_t u = value(p[e - 1]);
        if (u < 0x80) {
            key = u;
            return true;
        }
        if (e - s < 3) return false;
        const std::uint32_t b0 = value(p[e - 3]);
        const std::uint32_t b1 = value(p[e - 2]);
        key = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (u & 0x3F);
        return ((b0 & 0xF0) == 0xE0) & ((b1 & 0xC0) == 0x80) & ((u & 0xC0) == 0x80) & (key >= 0x800);
    } else {
        key = value(p[e - 1]);
        return true;
    }
}

#ifdef PRELIVO_PARAGRAPH_SSE2
inline std::uint64_t mask16(__m128i v) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v)) & 0xFFFF);
}
#endif

// The line ends of a chunk, found a block of 64 units at a time and handed
// out in order, so that each block is looked at once however many lines
// it holds. For code page 936 the pairing runs on from the first block
// through all of them, as the trail mask of each block and a carry.
template <class Encoding, class Unit>
class LineEnds {
public:
    static constexpr std::size_t BLOCK = 64;

    // Starts at i, a character start; vectors: with SSE2, else plainly.
    LineEnds(const Unit* p, std::size_t i, std::size_t n, bool vectors) noexcept
        : p_(p), n_(n), base_(i), q_(i), vectors_(vectors) {
        if (n_ - base_ >= BLOCK) {
            scanBlock();
        } else {
            toPlain();
        }
    }

    // The first line end at or after from (a character start past the ends
    // handed out so far), or n. For code page 936 lastLen is set to the
    // units of the character before it, else to 0.
    std::size_t next(std::size_t from, unsigned& lastLen) noexcept {
        lastLen = 0;
        while (!plain_) {
            const std::size_t skip = from > base_ ? from - base_ : 0;
            if (skip < BLOCK) {
                const std::uint64_t left = ends_ & (~std::uint64_t{0} << skip);
                if (left != 0) {
                    const unsigned c = static_cast<unsigned>(std::countr_zero(left));
                    if constexpr (IS_GBK<Encoding>) {
                        const std::uint64_t before = c == 0 ? prevTrail_ >> 63 : trail_ >> (c - 1) & 1;
                        lastLen = base_ + c == from ? 0 : before != 0 ? 2 : 1;  // see below
                    }
                    return base_ + c;
                }
            }
            base_ += BLOCK;
            if (n_ - base_ >= BLOCK) {
                scanBlock();
            } else {
                toPlain();
            }
        }
        // Unit by unit past the last whole block.
        bool pair = false;
        if (q_ < from) q_ = from;
        if (q_ == plainStart_ && plainPair_) pair = true;
        while (q_ < n_) {
            const std::uint32_t u = value(p_[q_]);
            if constexpr (IS_GBK<Encoding>) {
                if (u >= 0x80) {
                    q_ += 2;
                    pair = true;
                    continue;
                }
            }
            if (u == '\r' || u == '\n' || u == '\f') {
                // An empty line has no last character (and at a chunk's
                // start nothing before it to look at).
                if constexpr (IS_GBK<Encoding>) lastLen = q_ == from ? 0 : pair ? 2 : 1;
                return q_++;
            }
            pair = false;
            ++q_;
        }
        q_ = n_;
        return n_;
    }

private:
    void scanBlock() noexcept {
        std::uint64_t high = 0, ends = 0;
        const Unit* b = p_ + base_;
#ifdef PRELIVO_PARAGRAPH_SSE2
        if (!vectors_) {
            plainScan(b, high, ends);
        } else if constexpr (sizeof(Unit) == 1) {
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i ff = _mm_set1_epi8('\f');
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
                if constexpr (IS_GBK<Encoding>) high |= mask16(v) << (16 * k);
                ends |= mask16(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                            _mm_cmpeq_epi8(v, ff)))
                        << (16 * k);
            }
        } else {
            const __m128i cr = _mm_set1_epi16('\r');
            const __m128i lf = _mm_set1_epi16('\n');
            const __m128i ff = _mm_set1_epi16('\f');
            auto hits = [&](int at) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
                return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)), _mm_cmpeq_epi16(v, ff));
            };
            for (int k = 0; k < 4; ++k) {
                // Each 16-bit hit packs to one byte.
                ends |= mask16(_mm_packs_epi16(hits(16 * k), hits(16 * k + 8))) << (16 * k);
            }
        }
#else
        plainScan(b, high, ends);
#endif
        if constexpr (IS_GBK<Encoding>) {
            prevTrail_ = trail_;
            trail_ = detail::trailBits(high, carry_);
            ends &= ~trail_;
        }
        ends_ = ends;
    }

    static void plainScan(const Unit* b, std::uint64_t& high, std::uint64_t& ends) noexcept {
        for (std::size_t k = 0; k < BLOCK; ++k) {
            const std::uint32_t u = value(b[k]);
            if (u >= 0x80) high |= std::uint64_t{1} << k;
            if (u == '\r' || u == '\n' || u == '\f') ends |= std::uint64_t{1} << k;
        }
    }

    void toPlain() noexcept {
        plain_ = true;
        q_ = std::max(q_, base_);
        if constexpr (IS_GBK<Encoding>) {
            plainPair_ = (trail_ >> 63) != 0;
            if (carry_ != 0) {  // the block ended between a lead byte and its trail
                ++q_;
                plainPair_ = true;
            }
        }
        plainStart_ = q_;
    }

    const Unit* p_;
    std::size_t n_;
    std::size_t base_;
    std::size_t q_;  // the plain loop's position
    std::size_t plainStart_ = 0;
    bool vectors_;
    bool plain_ = false;
    bool plainPair_ = false;  // the character before plainStart_ is a pair
    std::uint64_t ends_ = 0;
    std::uint64_t trail_ = 0, prevTrail_ = 0, carry_ = 0;
};

// What the bulk of a text needs to know of a block of 64 units, one bit a
// unit: line ends (CR, LF, form feed), and what a unit adds to the columns
// beyond the one every unit counts: in UTF-8 one more for a lead byte of
// 0xE0 or above (plus) and one less for a continuation byte (minus); in
// UTF-16 one more at 0x0800 and above (plus) and two less for a low
// surrogate (minus, counted twice). Code page 936 needs no column masks (a
// byte is a column) but its bytes of 0x80 or above (plus), for the
// pairing.
struct BlockBits {
    std::uint64_t ends = 0;
    std::uint64_t cr = 0;
    std::uint64_t plus = 0;
    std::uint64_t minus = 0;
};

template <class Encoding, class Unit>
BlockBits blockBits(const Unit* b, [[maybe_unused]] bool vectors) noexcept {
    BlockBits m;
#ifdef PRELIVO_PARAGRAPH_SSE2
    if (vectors) {
        if constexpr (sizeof(Unit) == 1) {
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i ff = _mm_set1_epi8('\f');
            const __m128i zero = _mm_setzero_si128();
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
                const __m128i isCr = _mm_cmpeq_epi8(v, cr);
                m.cr |= mask16(isCr) << (16 * k);
                m.ends |= mask16(_mm_or_si128(_mm_or_si128(isCr, _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, ff)))
                          << (16 * k);
                if constexpr (IS_GBK<Encoding>) {
                    m.plus |= mask16(v) << (16 * k);
                } else {
                    // As signed bytes: 0xE0..0xFF is -32..-1, 0x80..0xBF
                    // is -128..-65.
                    m.plus |= mask16(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-33)), _mm_cmplt_epi8(v, zero)))
                              << (16 * k);
                    m.minus |= mask16(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))) << (16 * k);
                }
            }
        } else {
            const __m128i cr = _mm_set1_epi16('\r');
            const __m128i lf = _mm_set1_epi16('\n');
            const __m128i ff = _mm_set1_epi16('\f');
            const __m128i zero = _mm_setzero_si128();
            const __m128i below800 = _mm_set1_epi16(0x07FF);
            const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i lowFloor = _mm_set1_epi16(static_cast<short>(0xDC00 - 0x8000 - 1));
            const __m128i lowTop = _mm_set1_epi16(static_cast<short>(0xE000 - 0x8000));
            for (int k = 0; k < 4; ++k) {
                const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
                const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k + 8));
                auto ends = [&](__m128i v) {
                    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                                        _mm_cmpeq_epi16(v, ff));
                };
                auto narrow = [&](__m128i v) { return _mm_cmpeq_epi16(_mm_subs_epu16(v, below800), zero); };
                auto low = [&](__m128i v) {
                    const __m128i f = _mm_xor_si128(v, flip);
                    return _mm_and_si128(_mm_cmpgt_epi16(f, lowFloor), _mm_cmplt_epi16(f, lowTop));
                };
                // Each 16-bit lane packs to one byte.
                m.ends |= mask16(_mm_packs_epi16(ends(v0), ends(v1))) << (16 * k);
                m.cr |= mask16(_mm_packs_epi16(_mm_cmpeq_epi16(v0, cr), _mm_cmpeq_epi16(v1, cr))) << (16 * k);
                m.plus |= (~mask16(_mm_packs_epi16(narrow(v0), narrow(v1))) & 0xFFFF) << (16 * k);
                m.minus |= mask16(_mm_packs_epi16(low(v0), low(v1))) << (16 * k);
            }
        }
        return m;
    }
#endif
    for (std::size_t k = 0; k < 64; ++k) {
        const std::uint32_t u = value(b[k]);
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (u == '\r' || u == '\n' || u == '\f') m.ends |= bit;
        if (u == '\r') m.cr |= bit;
        if constexpr (IS_GBK<Encoding>) {
            if (u >= 0x80) m.plus |= bit;
        } else if constexpr (IS_UTF8<Encoding>) {
            if (u >= 0xE0) m.plus |= bit;
            if ((u & 0xC0) == 0x80) m.minus |= bit;
        } else {
            if (u >= 0x0800) m.plus |= bit;
            if (u >= 0xDC00 && u < 0xE000) m.minus |= bit;
        }
    }
    return m;
}

// The set bits of x. The baseline instruction set has no instruction for
// it (the library would call a function), so the bits are summed in ever
// wider fields: pairs, nibbles, then all bytes at once by a multiply.
inline std::ptrdiff_t bitCount(std::uint64_t x) noexcept {
    x -= x >> 1 & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::ptrdiff_t>((x * 0x0101010101010101ull) >> 56);
}

// The widest of the last lines' widths.
inline std::size_t widestOf(const std::array<std::size_t, 8>& widths) noexcept {
    std::size_t m = 0;
    for (const std::size_t w : widths) m = w > m ? w : m;
    return m;
}

// The largest character start at or before target, from lo, a character
// start.
template <class Encoding, class Unit>
std::size_t charStartAtOrBefore(const Unit* p, std::size_t lo, std::size_t target) noexcept {
    if constexpr (IS_GBK<Encoding>) {
        std::size_t k = lo;
        for (;;) {
            const std::size_t next = k + (value(p[k]) >= 0x80 ? 2 : 1);
            if (next > target) return k;
            k = next;
        }
    } else if constexpr (IS_UTF8<Encoding>) {
        while (target > lo && (value(p[target]) & 0xC0) == 0x80) --target;
        return target;
    } else {
        const std::uint32_t u = value(p[target]);
        return target > lo && u >= 0xDC00 && u < 0xE000 ? target - 1 : target;
    }
}

// A line this much shorter than the widest of the few before it (in
// tenths) ends its paragraph, as the last line of a printed one does.
constexpr std::size_t SHORT_TENTHS = 7;
// So does a line under half the page's edge, the width that two lines so
// far reach (see countEdge): the cells of a table, one a line in PDF text,
// are each as wide as the few before them, but no page wraps its text at
// half its width.
constexpr std::size_t HALF_TENTHS = 5;
// A line at least this wide (in tenths of the widest line of the text so
// far) fills the measure. The widest of the whole text, not of the last
// lines: the cells of a table are each as wide as the last few. A line
// wider than all before it shows no edge (a caption above a table's
// cells). And no page is set narrower than ten Chinese characters: lines
// shorter than that are headings, cells or items.
constexpr std::size_t FULL_TENTHS = 9;
constexpr std::size_t LEAST_MEASURE = 20;
inline bool isFull(std::size_t width, std::size_t widest) noexcept {
    return (widest >= LEAST_MEASURE) & (10 * width >= FULL_TENTHS * widest) & (width <= widest);
}
// The block path does lines narrower than this (Avx2Scan::Ring holds 16
// bits a width, and 10 w < 7 · 65535 for them); wider ones go to line().
constexpr std::size_t RING_LIMIT = 7 * 0xFFFF / 10;

// Whether the first word of a line, and a space, would have fit on the
// line before it (before columns wide), so that the line before did not
// end at the page's edge, and so ended its paragraph. The page is at least
// as wide as the line itself (width): the word fits if it leaves FIT_SLACK
// columns to spare, for lines that end a little short of the edge
// (justified text with Latin words or numbers in a proportional font has a
// few columns more or less on each line, and OCR sees a blank more or
// less). Beside the page's measure, the line before must fall short by a
// fifth: a note or a quotation is set a little narrower than the page, and
// its lines are joined; a table's cells fall far shorter.
constexpr std::size_t FIT_SLACK = 6;
constexpr std::size_t FIT_TENTHS = 8;
inline bool wordFits(std::size_t before, std::size_t word, std::size_t width, std::size_t measure) noexcept {
    return (before + 1 + word + FIT_SLACK <= width) | (10 * (before + 1 + word) < FIT_TENTHS * measure);
}

// The columns of the first word of a line, whose first character that is
// no blank is first, at lo: a wide character is a word of its own, and a
// narrow word runs to the next blank or character that is not ASCII (at
// most 64 columns: a longer word fits on no line that this one would tell
// anything of).
template <class Encoding, class Unit>
[[gnu::always_inline]] inline std::size_t firstWordColumns(const Unit* p, std::size_t lo, std::size_t e,
                                                            const Char& first) noexcept {
    if (value(p[lo]) >= 0x80) {
        if constexpr (IS_GBK<Encoding>) {
            return first.len;
        } else {
            return first.cp >= 0x800 ? 2 : 1;
        }
    }
    const std::size_t end = std::min(e, lo + 64);
    std::size_t k = lo;
    while (k < end && value(p[k]) - 0x21 < 0x5E) ++k;
    return k - lo;
}

// A section number alone on a line, as 1.1 or 2.3.4: PDF text puts it
// apart from its title.
template <class Unit>
bool isSectionNumber(const Unit* p, std::size_t n) noexcept {
    if (n < 3 || n > 16 || !isAsciiDigit(value(p[0]))) return false;
    bool innerDot = false;
    for (std::size_t k = 1; k < n; ++k) {
        const std::uint32_t u = value(p[k]);
        if (u == '.') {
            innerDot = innerDot || (k + 1 < n && isAsciiDigit(value(p[k + 1])));
        } else if (!isAsciiDigit(u)) {
            return false;
        }
    }
    return innerDot;
}

// A line of numbers alone, as a page number (12, 7 / 57) or a table's cell
// (2408): it stands on a line of its own (but after a hyphen, as in x86-⏎64).
// PDF text puts a page's number between a section number and its title,
// and a column of numbers one a line.
template <class Unit>
bool isNumberLine(const Unit* p, std::size_t n) noexcept {
    bool digit = false;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t u = value(p[k]);
        if (isAsciiDigit(u)) {
            digit = true;
        } else if (u != '/' && u != ' ' && u != '\t') {
            return false;
        }
    }
    return digit;
}

// The columns [s, j) takes: one for a character below U+0800, two for
// the others (in code page 936: one a byte, so two for every double-byte
// character). Counted with masks, not character by character.
template <class Encoding, class Unit>
std::size_t columns(const Unit* p, std::size_t s, std::size_t j, bool vectors) noexcept {
    if constexpr (IS_GBK<Encoding>) {
        return j - s;
    } else {
        std::size_t width = 0;
        std::size_t k = s;
#ifdef PRELIVO_PARAGRAPH_SSE2
        if (vectors) {
        // Each unit's columns, as a byte or 16-bit count per lane, summed
        // across the lanes once at the end: no bit counting, which the
        // baseline instruction set lacks.
        const __m128i zero = _mm_setzero_si128();
        if constexpr (IS_UTF8<Encoding>) {
            // A continuation byte (10xxxxxx) is -128..-65 as a signed byte
            // and adds nothing, a lead byte of three or four (1110xxxx,
            // 11110xxx), -32..-9, adds two, any other byte one.
            const __m128i contTop = _mm_set1_epi8(-65);
            const __m128i wideFloor = _mm_set1_epi8(-33);
            __m128i sums = zero;
            for (; k + 16 <= j; k += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
                const __m128i notCont = _mm_cmpgt_epi8(v, contTop);
                const __m128i wide = _mm_and_si128(_mm_cmpgt_epi8(v, wideFloor), _mm_cmplt_epi8(v, zero));
                const __m128i each = _mm_sub_epi8(zero, _mm_add_epi8(notCont, wide));  // 0, 1 or 2
                sums = _mm_add_epi64(sums, _mm_sad_epu8(each, zero));
            }
            width += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                     static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        } else {
            // One column each, one more at 0x0800 and above, except a low
            // surrogate, which adds nothing (its high one counts two).
            // Below 0x0800 exactly when subtracting 0x07FF with unsigned
            // saturation leaves zero.
            const __m128i below800 = _mm_set1_epi16(0x07FF);
            const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i lowFloor = _mm_set1_epi16(static_cast<short>(0xDC00 - 0x8000 - 1));
            const __m128i lowTop = _mm_set1_epi16(static_cast<short>(0xE000 - 0x8000));
            const __m128i ones = _mm_set1_epi16(1);
            auto unitColumns = [&](__m128i v) {
                const __m128i narrow = _mm_cmpeq_epi16(_mm_subs_epu16(v, below800), zero);
                const __m128i flipped = _mm_xor_si128(v, flip);
                const __m128i low = _mm_and_si128(_mm_cmpgt_epi16(flipped, lowFloor), _mm_cmplt_epi16(flipped, lowTop));
                // The masks are -1 where set: 2 + narrow + 2 low is 1, 2 or 0.
                return _mm_add_epi16(_mm_add_epi16(_mm_set1_epi16(2), narrow), _mm_add_epi16(low, low));
            };
            __m128i sums = zero;  // 32-bit lanes
            if (j - k >= 8) {
                while (j - k > 8) {
                    __m128i counts = zero;  // 16-bit lanes, emptied before they could overflow
                    for (int round = 0; round < 4096 && j - k > 8; ++round, k += 8) {
                        counts = _mm_add_epi16(counts, unitColumns(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k))));
                    }
                    sums = _mm_add_epi32(sums, _mm_madd_epi16(counts, ones));
                }
                // The last eight units end at j; those counted already are
                // masked off.
                const auto seen = static_cast<int>(8 - (j - k));
                const __m128i lane = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
                const __m128i fresh = _mm_cmpgt_epi16(lane, _mm_set1_epi16(static_cast<short>(seen - 1)));
                const __m128i last = unitColumns(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j - 8)));
                sums = _mm_add_epi32(sums, _mm_madd_epi16(_mm_and_si128(last, fresh), ones));
                k = j;
            }
            sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
            sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
            width += static_cast<std::size_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)));
        }
        }
#else
        static_cast<void>(vectors);
#endif
        for (; k < j; ++k) {
            const std::uint32_t u = value(p[k]);
            if constexpr (IS_UTF8<Encoding>) {
                width += (u & 0xC0) == 0x80 ? 0 : u >= 0xE0 ? 2 : 1;
            } else {
                width += u >= 0xDC00 && u < 0xE000 ? 0 : u >= 0x0800 ? 2 : 1;
            }
        }
        return width;
    }
}

// Copies n units 128 bytes at a time, the last time past their end: reads
// and writes up to 128 bytes more than n units. Most lines take one round,
// whatever their length, so the loop's end is foreseen.
template <class Unit>
[[gnu::always_inline]] inline Unit* copyOver(Unit* out, const Unit* from, std::size_t n) noexcept {
    auto* d = reinterpret_cast<char*>(out);
    const auto* src = reinterpret_cast<const char*>(from);
    const std::size_t bytes = n * sizeof(Unit);
    std::size_t k = 0;
    do {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
        for (std::size_t q = 0; q < 128; q += 16) std::memcpy(d + k + q, src + k + q, 16);
        k += 128;
    } while (k < bytes);
    return out + n;
}

// Copies n units with fixed-size moves: 16 bytes at a time and a last
// 16 that overlaps the one before, so nothing is read or written past
// either end (a library call costs more than a line's copy).
template <class Unit>
[[gnu::always_inline]] inline Unit* copy(Unit* out, const Unit* from, std::size_t n) noexcept {
    auto* d = reinterpret_cast<char*>(out);
    const auto* src = reinterpret_cast<const char*>(from);
    const std::size_t bytes = n * sizeof(Unit);
    if (bytes >= 16) {
        for (std::size_t k = 0; k + 16 < bytes; k += 16) std::memcpy(d + k, src + k, 16);
        std::memcpy(d + bytes - 16, src + bytes - 16, 16);
    } else if (bytes >= 8) {
        std::memcpy(d, src, 8);
        std::memcpy(d + bytes - 8, src + bytes - 8, 8);
    } else if (bytes >= 4) {
        std::memcpy(d, src, 4);
        std::memcpy(d + bytes - 4, src + bytes - 4, 4);
    } else {
        for (std::size_t k = 0; k < bytes; ++k) d[k] = src[k];
    }
    return out + n;
}

// The block masks and bit counts of the SSE2 (or plain) build of bulk().
struct BaseScan {
    template <class Encoding, class Unit>
    static BlockBits bits(const Unit* b, bool vectors) noexcept {
        return blockBits<Encoding>(b, vectors);
    }
    static std::ptrdiff_t count(std::uint64_t x) noexcept { return bitCount(x); }
    template <class Unit>
    static Unit* copy(Unit* out, const Unit* from, std::size_t n) noexcept {
        return copyOver(out, from, n);
    }
    // The widths of the last lines, in a ring (Flow::widths, the next one
    // at at % 8, Flow::widthAt).
    struct Ring {
        std::array<std::size_t, 8> w;
        std::size_t at;
        void load(const std::array<std::size_t, 8>& from, std::size_t fromAt) noexcept {
            w = from;
            at = fromAt;
        }
        void save(std::array<std::size_t, 8>& to, std::size_t& toAt) const noexcept {
            to = w;
            toAt = at;
        }
        std::size_t max() const noexcept { return widestOf(w); }
        // Puts width in the ring, unless keep.
        void push(std::size_t width, bool keep) noexcept {
            std::size_t& slot = w[at % 8];
            slot ^= (slot ^ width) & (std::size_t{keep} - 1);  // all ones unless keep
            at += std::size_t{!keep};
        }
    };
};

}  // namespace

namespace detail {

ParagraphScan paragraphScan() noexcept {
#ifdef PRELIVO_PARAGRAPH_SSE2
    const std::string_view name = activeKernel().name;
    if (name == "plain") return ParagraphScan::plain;
#ifdef PRELIVO_KERNEL_AVX
    const bool avx2 = (name == "avx2" || name == "avx512") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    if (avx2 && name == "avx512" && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl")) {
        return ParagraphScan::avx512;
    }
    if (avx2) return ParagraphScan::avx2;
#endif
    return ParagraphScan::sse2;
#else
    return ParagraphScan::plain;
#endif
}

}  // namespace detail

// Counts a line without a mark towards the page's measure: the width at
// which most of the text is set, every line of a paragraph but its last
// reaching the page's edge. Not the widest line: a footnote in small type,
// a line of code, or two cells that PDF text put on one line are wider than
// the page's text, and are few. Widths go in steps of WIDTH_STEP columns
// (justified lines differ by a few), each step weighed by the columns of
// its lines, so that the cells of a table, many and narrow, weigh less
// than the lines of text. Lines narrower than any page, or wider than the
// steps reach, are not counted: their steps start at -2^62, where no
// text's columns lift them above another's (a test a line less). Without
// branches, as the bulk of lines asks; measure and measureColumns are the
// Flow's, or the block path's copies of them.
template <class Encoding>
std::array<std::int64_t, 64> ParagraphJoiner<Encoding>::noColumns() noexcept {
    std::array<std::int64_t, 64> steps{};
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // At least LEAST_MEASURE wide and within the steps (step + 1 < size).
        const bool counted = k * WIDTH_STEP >= LEAST_MEASURE && k + 1 < steps.size();
        steps[k] = counted ? 0 : std::numeric_limits<std::int64_t>::min() / 2;  // -2^62
    }
    return steps;
}

template <class Encoding>
[[gnu::always_inline]] inline void ParagraphJoiner<Encoding>::countWidth(std::size_t width, bool counted,
                                                                         std::size_t& measure,
                                                                         std::int64_t& measureColumns) noexcept {
    static_assert(LEAST_MEASURE % WIDTH_STEP == 0, "a step is counted whole or not at all");
    const std::size_t step = std::min(width / WIDTH_STEP, widthColumns_.size() - 1);
    const std::int64_t total =
        widthColumns_[step] + static_cast<std::int64_t>(width & maskOf(counted));
    widthColumns_[step] = total;
    // No step holds more columns than measureColumns, so only a line just
    // counted can pass it.
    measure = choose(total > measureColumns, step * WIDTH_STEP + WIDTH_STEP - 1, measure);
    measureColumns = std::max(measureColumns, total);
}

// Counts a line, with a mark or without, towards the page's edge: the top
// of the widest step of widths that two lines reach. The page is at least
// that wide. Not the widest line, nor the second widest: a footnote in
// small type, a line of code, or cells that PDF text put on one line are
// wider than the page's text, and several of them may come before it; two
// such lines seldom share a step. Lines narrower than any page are left out.
// A step at or below the edge can never move it, and most lines are there,
// so only the others are counted (the counts below the edge are never read
// again). edge is the Flow's, or the block path's copy of it.
template <class Encoding>
[[gnu::always_inline]] inline void ParagraphJoiner<Encoding>::countEdge(std::size_t width, std::size_t& edge) noexcept {
    const std::size_t step = std::min(width / WIDTH_STEP, edgeLines_.size() - 1);
    const std::size_t top = step * WIDTH_STEP + WIDTH_STEP - 1;
    if (top > edge) [[unlikely]] {
        const bool counted = width - LEAST_MEASURE < (edgeLines_.size() - 1) * WIDTH_STEP - LEAST_MEASURE;
        const std::size_t lines = edgeLines_[step] + std::size_t{counted};
        edgeLines_[step] = lines;
        edge = (counted & (lines >= 2)) ? top : edge;
    }
}

template <class Encoding>
typename ParagraphJoiner<Encoding>::Unit* ParagraphJoiner<Encoding>::writeBreak(Unit* out) noexcept {
    if (crlf_) *out++ = Unit{'\r'};
    *out++ = Unit{'\n'};
    return out;
}

// Skips what belongs to a line end already taken: the LF of a CR LF, and a
// form feed right after a line end.
template <class Encoding>
std::size_t ParagraphJoiner<Encoding>::takeLineEnds(const Unit* in, std::size_t i, std::size_t n) noexcept {
    while (i < n) {
        if (after_ == After::cr && in[i] == Unit{'\n'}) {
            after_ = After::lineEnd;
        } else if (after_ != After::text && in[i] == Unit{'\f'}) {
            after_ = After::lineEnd;
        } else {
            break;
        }
        ++i;
    }
    return i;
}

// Decides, from its first characters and its width (in columns, without
// trailing blanks, which start at j), how the line that starts at s meets
// the text before it, and writes what goes between them. from is set to
// where the line's own text to write starts, lo to its first character
// that is no blank; false when [s, e) holds only blanks.
template <class Encoding>
bool ParagraphJoiner<Encoding>::startLine(const Unit* p, std::size_t s, std::size_t j, std::size_t e, std::size_t width,
                                          Unit*& out, std::size_t& from, std::size_t& lo) noexcept {
    int indent = 0;
    Char first;
    lo = s;
    while (lo < e) {
        first = decode<Encoding>(p, lo, e);
        if (!isBlank(first.cp)) break;
        indent += indentWidth(first.cp);
        lo += first.len;
    }
    if (lo == e) return false;
    from = s;
    if (flow_.open) {
        const bool closer = isCloser<Encoding>(first);
        const bool numbers = isAsciiDigit(first.cp) && isNumberLine(p + lo, j - lo);
        const auto ends = [&] {  // the line before ends its paragraph
            return flow_.prevShort || indent >= flow_.prevIndent + 4 ||
                   wordFits(flow_.prevWidth, firstWordColumns<Encoding>(p, lo, e, first), width, flow_.measure) ||
                   isListItem<Encoding>(p, lo, e, first.cp);
        };
        const bool starts = flow_.tail == Tail::mark ? !closer
                                                     : (numbers && flow_.tail != Tail::hyphen) ||
                                                           (flow_.tail != Tail::number && !closer && ends());
        if (starts) {
            out = writeBreak(out);
        } else {
            from = lo;
            if ((flow_.tail == Tail::narrow || flow_.tail == Tail::number) && isNarrow(first.cp)) *out++ = Unit{' '};
        }
    }
    flow_.prevIndent = indent;
    return true;
}

// One line, [s, e) of p, s a character start. ended: a line end follows
// it (else the text ends there); lastLen: the units of its last character
// when known, else 0. With lineOpen_ its start was written
// already and p holds the rest.
template <class Encoding>
typename ParagraphJoiner<Encoding>::Unit* ParagraphJoiner<Encoding>::line(const Unit* p, std::size_t s, std::size_t e,
                                                                          bool ended, unsigned lastLen,
                                                                          Unit* out) noexcept {
    // The line without its trailing blanks: [s, j), last its last
    // character. A line held in part has one that is no blank in what is
    // left of it (see flushHeld).
    std::size_t j = e;
    Char last;
    if (e > s) {
        last = lastLen != 0 ? decode<Encoding>(p, e - lastLen, e) : decodeBefore<Encoding>(p, s, e);
        while (isBlank(last.cp)) {
            j -= last.len;
            if (j == s) break;  // only blanks
            last = decodeBefore<Encoding>(p, s, j);
        }
    }
    const std::size_t width = heldColumns_ + columns<Encoding>(p, s, j, vectors());

    std::size_t from = s;  // what is written starts here
    std::size_t lo = s;    // the line's first character that is no blank
    if (!lineOpen_ && !startLine(p, s, j, e, width, out, from, lo)) {
        // Empty or only blanks: the paragraph before ends, unless it is a
        // section number waiting for its title, or its last line fills the
        // measure and ends in a wide character: OCR puts empty lines inside
        // paragraphs, and Chinese text that reaches the right edge goes on
        // (a line of code or a table's row there ends in Latin text).
        if (flow_.open && flow_.tail != Tail::number && !(flow_.prevFull && flow_.tail == Tail::wide)) {
            out = writeBreak(out);
            flow_.open = false;
        }
        flow_.prevIndent = 0;
        return out;
    }

    out = copy(out, p + from, j - from);

    heldColumns_ = 0;
    lineOpen_ = false;

    bool keep = isMark<Encoding>(last);
    if (!keep && (isAsciiDigit(last.cp) || last.cp == ']')) {
        // A footnote number: one to three digits right after a full-width
        // mark, as in 正在逐渐过时。1, or in brackets, which the PDF text of
        // a book made with DocBook puts after the mark and a space, as in
        // 软件包。 [5]
        const auto before = [&](std::size_t k) { return k > lo ? decodeBefore<Encoding>(p, lo, k) : Char{}; };
        const bool bracket = last.cp == ']';
        std::size_t k = bracket ? j - last.len : j;
        Char c = bracket ? before(k) : last;
        int digits = 0;
        while (k > lo && isAsciiDigit(c.cp) && digits <= 3) {
            k -= c.len;
            ++digits;
            c = before(k);
        }
        if (bracket) {
            const bool opened = k > lo && c.cp == '[';
            if (opened) {
                k -= c.len;
                c = before(k);
                while (k > lo && isBlank(c.cp)) {
                    k -= c.len;
                    c = before(k);
                }
            }
            keep = opened && digits >= 1;
        } else {
            keep = true;
        }
        keep = keep && k > lo && digits <= 3 && isMark<Encoding>(c) && c.cp >= 0x80;
    }
    // Every line tells how wide the page is at least, one that keeps its
    // break too.
    const std::size_t edgeBefore = flow_.edge;
    countEdge(width, flow_.edge);
    if (keep) {
        // The break is written when the next line comes, which may yet
        // join it (see isCloser); at the end of the text there is none.
        flow_.open = ended;
        flow_.tail = Tail::mark;
        return out;
    }
    flow_.open = true;
    // The line's width in columns, beside the widest of the lines before.
    // Only lines without a mark tell how wide a full line is: a paragraph
    // already on one line of its own ends in one.
    flow_.prevWidth = width;
    countWidth(width, true, flow_.measure, flow_.measureColumns);
    const std::size_t typical = widestOf(flow_.widths);
    // A command after a shell prompt (or a heading after its mark) is one
    // line: its end ends it. So does a line of numbers alone.
    const bool command = j - lo >= 2 && (p[lo] == Unit{'$'} || p[lo] == Unit{'#'}) && isBlank(value(p[lo + 1]));
    const bool numbers = isAsciiDigit(value(p[lo])) && isNumberLine(p + lo, j - lo);
    flow_.prevShort =
        command || numbers || 10 * width < SHORT_TENTHS * typical || 10 * width < HALF_TENTHS * edgeBefore;
    flow_.prevFull = isFull(width, flow_.widest);
    flow_.widest = std::max(flow_.widest, width);
    flow_.widths[flow_.widthAt++ % flow_.widths.size()] = width;
    if (isSectionNumber(p + lo, j - lo)) {
        flow_.tail = Tail::number;
    } else if ((last.cp == '-' || last.cp == 0x2010) && j - last.len > lo &&
               isLatinAlnum(decodeBefore<Encoding>(p, lo, j - last.len).cp)) {
        flow_.tail = Tail::hyphen;
    } else {
        flow_.tail = isNarrow(last.cp) ? Tail::narrow : Tail::wide;
    }
    return out;
}

#define PRELIVO_BULK_NAME ParagraphBulkBase
#define PRELIVO_BULK_SCAN BaseScan
#include "paragraph_bulk.inc"

#ifdef PRELIVO_KERNEL_AVX
// The build of bulk() for the AVX2 and AVX-512 kernels' processors: the
// block masks 32 units a compare, and bits counted by popcnt. Everything
// from here to the end of the section may use these instructions; it runs
// only where detail::paragraphScan() said so.
PRELIVO_TARGET_PUSH("avx2,bmi,bmi2,popcnt")
#if defined(__GNUC__) && !defined(__clang__)
// GCC packs the loop's state selects (x ^= (x ^ y) & mask) into vectors,
// and spends more on moving the values in and out than it saves.
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

namespace {

struct Avx2Scan {
    template <class Encoding, class Unit>
    [[gnu::always_inline]] static BlockBits bits(const Unit* b, bool) noexcept {
        BlockBits m;
        const auto mask32 = [](__m256i v) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
        };
        if constexpr (sizeof(Unit) == 1) {
            const __m256i cr = _mm256_set1_epi8('\r');
            const __m256i lf = _mm256_set1_epi8('\n');
            const __m256i ff = _mm256_set1_epi8('\f');
            for (int k = 0; k < 2; ++k) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * k));
                const __m256i isCr = _mm256_cmpeq_epi8(v, cr);
                m.cr |= mask32(isCr) << (32 * k);
                m.ends |= mask32(_mm256_or_si256(_mm256_or_si256(isCr, _mm256_cmpeq_epi8(v, lf)),
                                                 _mm256_cmpeq_epi8(v, ff)))
                          << (32 * k);
                if constexpr (IS_GBK<Encoding>) {
                    m.plus |= mask32(v) << (32 * k);
                } else {
                    // As in blockBits: E0..FF is -32..-1, 80..BF is -128..-65.
                    const __m256i wideLead =
                        _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(-32), v), v);  // -32..-1: sign kept
                    m.plus |= mask32(wideLead) << (32 * k);
                    m.minus |= mask32(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v)) << (32 * k);
                }
            }
        } else {
            const __m256i cr = _mm256_set1_epi16('\r');
            const __m256i lf = _mm256_set1_epi16('\n');
            const __m256i ff = _mm256_set1_epi16('\f');
            const __m256i zero = _mm256_setzero_si256();
            const __m256i high5 = _mm256_set1_epi16(static_cast<short>(0xF800));
            const __m256i high6 = _mm256_set1_epi16(static_cast<short>(0xFC00));
            const __m256i low = _mm256_set1_epi16(static_cast<short>(0xDC00));
            // Two vectors of 16-bit lanes packed to one of bytes; the pack
            // works within 128-bit halves, which the permute puts in order.
            const auto packed = [&](__m256i x, __m256i y) {
                return mask32(_mm256_permute4x64_epi64(_mm256_packs_epi16(x, y), 0xD8));
            };
            for (int k = 0; k < 2; ++k) {
                const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * k));
                const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * k + 16));
                const __m256i cr0 = _mm256_cmpeq_epi16(v0, cr);
                const __m256i cr1 = _mm256_cmpeq_epi16(v1, cr);
                const __m256i end0 = _mm256_or_si256(_mm256_or_si256(cr0, _mm256_cmpeq_epi16(v0, lf)),
                                                     _mm256_cmpeq_epi16(v0, ff));
                const __m256i end1 = _mm256_or_si256(_mm256_or_si256(cr1, _mm256_cmpeq_epi16(v1, lf)),
                                                     _mm256_cmpeq_epi16(v1, ff));
                m.ends |= packed(end0, end1) << (32 * k);
                m.cr |= packed(cr0, cr1) << (32 * k);
                // Below 0x0800 exactly when the top five bits are zero; a
                // low surrogate is 110111xx xxxxxxxx.
                const __m256i narrow0 = _mm256_cmpeq_epi16(_mm256_and_si256(v0, high5), zero);
                const __m256i narrow1 = _mm256_cmpeq_epi16(_mm256_and_si256(v1, high5), zero);
                m.plus |= (~packed(narrow0, narrow1) & 0xFFFFFFFFull) << (32 * k);
                m.minus |= packed(_mm256_cmpeq_epi16(_mm256_and_si256(v0, high6), low),
                                  _mm256_cmpeq_epi16(_mm256_and_si256(v1, high6), low))
                           << (32 * k);
            }
        }
        return m;
    }
    static std::ptrdiff_t count(std::uint64_t x) noexcept { return std::popcount(x); }
    // copyOver with 32-byte moves, written out: the compiler splits a
    // 32-byte memcpy in two, for processors that load such a vector slowly
    // across a cache line. The first round stands before the loop: most
    // lines need no other, and the loop's set-up took as many instructions
    // as the round (12 a line in code page 936).
    template <class Unit>
    [[gnu::always_inline]] static Unit* copy(Unit* out, const Unit* from, std::size_t n) noexcept {
        auto* d = reinterpret_cast<char*>(out);
        const auto* src = reinterpret_cast<const char*>(from);
        const std::size_t bytes = n * sizeof(Unit);
        const auto round = [&](std::size_t k) {
            for (std::size_t q = 0; q < 128; q += 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k + q),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k + q)));
            }
        };
        round(0);
        for (std::size_t k = 128; k < bytes; k += 128) round(k);
        return out + n;
    }
    // The ring of widths as eight 16-bit lanes of one vector, the newest
    // first: the largest is one minpos of their complements. A width of
    // 65535 or more is held as 65535, which compares the same for a line
    // under RING_LIMIT columns, the only ones that the block path does and
    // pushes; the widths so held are kept aside, newest first, and put back
    // where the lane still holds 65535. All eight are written back, the
    // newest before at, as line() would have them: no count of pushes.
    struct Ring {
        __m128i lanes;
        std::array<std::size_t, 8> over;  // the widths held as 65535
        void load(const std::array<std::size_t, 8>& from, std::size_t at) noexcept {
            alignas(16) std::uint16_t w[8];
            std::size_t held = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                const std::size_t width = from[(at - 1 - k) % 8];
                w[k] = static_cast<std::uint16_t>(std::min<std::size_t>(width, 0xFFFF));
                if (width >= 0xFFFF) over[held++] = width;
            }
            lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
        }
        void save(std::array<std::size_t, 8>& to, std::size_t at) const noexcept {
            alignas(16) std::uint16_t w[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(w), lanes);
            std::size_t held = 0;
            for (std::size_t k = 0; k < 8; ++k) to[(at - 1 - k) % 8] = w[k] == 0xFFFF ? over[held++] : w[k];
        }
        [[gnu::always_inline]] std::size_t max() const noexcept {
            const __m128i flipped = _mm_xor_si128(lanes, _mm_set1_epi16(-1));
            return 0xFFFF ^ (static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(flipped))) & 0xFFFF);
        }
        [[gnu::always_inline]] void push(std::size_t width, bool keep) noexcept {
            const __m128i moved = _mm_insert_epi16(_mm_slli_si128(lanes, 2), static_cast<int>(width), 0);
            lanes = _mm_blendv_epi8(moved, lanes, _mm_set1_epi8(static_cast<char>(-static_cast<int>(keep))));
        }
    };
};

}  // namespace

#define PRELIVO_BULK_NAME ParagraphBulkAvx2
#define PRELIVO_BULK_SCAN Avx2Scan
#include "paragraph_bulk.inc"

PRELIVO_TARGET_POP

// The build of bulk() for the AVX-512 kernel's processors: a block's masks
// straight from one compare each (two for UTF-16), and lines copied 64
// bytes a move; the rest as for AVX2.
PRELIVO_TARGET_PUSH("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,popcnt")
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")  // as for AVX2
#endif

namespace {

// Avx2Scan's counts and ring, with its own masks and copies.
struct Avx512Scan : Avx2Scan {
    // Avx2Scan's ring, the old lanes kept by a mask register, not a blend
    // by a vector of the flag (two instructions a line fewer).
    struct Ring : Avx2Scan::Ring {
        [[gnu::always_inline]] void push(std::size_t width, bool keep) noexcept {
            const __m128i moved = _mm_insert_epi16(_mm_slli_si128(lanes, 2), static_cast<int>(width), 0);
            lanes = _mm_mask_mov_epi16(moved, static_cast<__mmask8>(0u - unsigned{keep}), lanes);
        }
    };
    template <class Encoding, class Unit>
    [[gnu::always_inline]] static BlockBits bits(const Unit* b, bool) noexcept {
        BlockBits m;
        if constexpr (sizeof(Unit) == 1) {
            const __m512i v = _mm512_loadu_si512(b);
            m.cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
            m.ends = m.cr | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) |
                     _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\f'));
            if constexpr (IS_GBK<Encoding>) {
                m.plus = _mm512_movepi8_mask(v);
            } else {
                // As in blockBits: E0..FF is -32..-1, 80..BF is -128..-65.
                m.plus = _mm512_cmpgt_epi8_mask(v, _mm512_set1_epi8(-33)) & _mm512_movepi8_mask(v);
                m.minus = _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64));
            }
        } else {
            const __m512i cr = _mm512_set1_epi16('\r');
            const __m512i lf = _mm512_set1_epi16('\n');
            const __m512i ff = _mm512_set1_epi16('\f');
            const __m512i high5 = _mm512_set1_epi16(static_cast<short>(0xF800));
            const __m512i high6 = _mm512_set1_epi16(static_cast<short>(0xFC00));
            const __m512i low = _mm512_set1_epi16(static_cast<short>(0xDC00));
            for (int k = 0; k < 2; ++k) {
                const __m512i v = _mm512_loadu_si512(b + 32 * k);
                const std::uint64_t isCr = _mm512_cmpeq_epi16_mask(v, cr);
                m.cr |= isCr << (32 * k);
                m.ends |= (isCr | _mm512_cmpeq_epi16_mask(v, lf) | _mm512_cmpeq_epi16_mask(v, ff)) << (32 * k);
                // 0x0800 and above: one of the top five bits set; a low
                // surrogate is 110111xx xxxxxxxx.
                m.plus |= std::uint64_t{_mm512_test_epi16_mask(v, high5)} << (32 * k);
                m.minus |= std::uint64_t{_mm512_cmpeq_epi16_mask(_mm512_and_si512(v, high6), low)} << (32 * k);
            }
        }
        return m;
    }
    // As Avx2Scan::copy, two 64-byte moves a round.
    template <class Unit>
    [[gnu::always_inline]] static Unit* copy(Unit* out, const Unit* from, std::size_t n) noexcept {
        auto* d = reinterpret_cast<char*>(out);
        const auto* src = reinterpret_cast<const char*>(from);
        const std::size_t bytes = n * sizeof(Unit);
        const auto round = [&](std::size_t k) {
            _mm512_storeu_si512(d + k, _mm512_loadu_si512(src + k));
            _mm512_storeu_si512(d + k + 64, _mm512_loadu_si512(src + k + 64));
        };
        round(0);
        for (std::size_t k = 128; k < bytes; k += 128) round(k);
        return out + n;
    }
};

}  // namespace

#define PRELIVO_BULK_NAME ParagraphBulkAvx512
#define PRELIVO_BULK_SCAN Avx512Scan
#include "paragraph_bulk.inc"

PRELIVO_TARGET_POP
#endif

// The lines of a chunk from i, a line start with nothing held, to the
// last line end in its whole blocks of 64 units: most text is made of
// usual lines, and these are done here with block masks and few branches;
// any other line goes to line(). Returns where it stopped, a line start.
template <class Encoding>
std::size_t ParagraphJoiner<Encoding>::bulk(const Unit* in, std::size_t i, std::size_t n, Unit*& out) noexcept {
#ifdef PRELIVO_KERNEL_AVX
    if (scan_ == detail::ParagraphScan::avx512) return detail::ParagraphBulkAvx512::run(*this, in, i, n, out);
    if (scan_ == detail::ParagraphScan::avx2) return detail::ParagraphBulkAvx2::run(*this, in, i, n, out);
#endif
    return detail::ParagraphBulkBase::run(*this, in, i, n, out);
}

// Writes out most of a long held line: its start, once decided, and all
// but its last KEEP units before its last character that is no blank.
template <class Encoding>
typename ParagraphJoiner<Encoding>::Unit* ParagraphJoiner<Encoding>::flushHeld(Unit* out) {
    const Unit* p = held_.data();
    // Only whole characters count: a character cut by the chunk's end may
    // yet turn out a blank (U+3000 is A1 A1 in code page 936).
    std::size_t n = held_.size();
    if constexpr (IS_GBK<Encoding>) {
        n -= heldLead_ ? 1 : 0;
    } else if constexpr (IS_UTF8<Encoding>) {
        std::size_t k = n;
        while (k > 0 && n - k < 3 && (value(p[k - 1]) & 0xC0) == 0x80) --k;
        if (k > 0) {
            const std::uint32_t lead = value(p[k - 1]);
            const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (n - (k - 1) < len) n = k - 1;
        }
    }
    std::size_t from = 0;
    if (!lineOpen_) {
        std::size_t lo = 0;
        // As wide as the line is so far: it goes on, and only a line at
        // least this wide may start a paragraph because it is wide.
        const std::size_t width = heldColumns_ + columns<Encoding>(p, 0, n, vectors());
        if (!startLine(p, 0, n, n, width, out, from, lo)) return out;  // only blanks so far
        flow_.open = false;
        lineOpen_ = true;
    }
    std::size_t j = n;
    for (;;) {
        const Char c = decodeBefore<Encoding>(p, from, j);
        j -= c.len;
        if (!isBlank(c.cp)) break;
    }
    std::size_t cut = from;
    if (j > from + KEEP) cut = charStartAtOrBefore<Encoding>(p, from, j - KEEP);
    out = copy(out, p + from, cut - from);
    heldColumns_ += columns<Encoding>(p, 0, cut, vectors());
    held_.erase(0, cut);
    return out;
}

// Where the lines looked over first end in chunk, which comes after what
// lead_ holds, or npos while more may come: after the LEAD_LINES-th line
// end of the text (CR LF is one, and a form feed right after a line end
// adds none, as for the lines themselves), or where the text reaches
// LEAD_LIMIT units.
template <class Encoding>
std::size_t ParagraphJoiner<Encoding>::leadCut(View chunk) noexcept {
    const std::size_t before = lead_.size();
    const std::size_t n = std::min(chunk.size(), LEAD_LIMIT - before);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t u = value(chunk[k]);
        if constexpr (IS_GBK<Encoding>) {
            // A lead byte takes the byte after it, whatever it is.
            if (leadPair_ || u >= 0x80) {
                leadPair_ = !leadPair_;
                leadAfter_ = After::text;
                continue;
            }
        }
        if (leadAfter_ == After::cr && u == '\n') {
            leadAfter_ = After::lineEnd;
        } else if (leadAfter_ != After::text && u == '\f') {
            leadAfter_ = After::lineEnd;
        } else if (u == '\r' || u == '\n' || u == '\f') {
            leadAfter_ = u == '\r' ? After::cr : After::lineEnd;
            if (++leadEnds_ == LEAD_LINES) return k + 1;
        } else {
            leadAfter_ = After::text;
        }
    }
    return n < chunk.size() ? n : View::npos;
}

// Looks over the first lines, lead_ and then [0, cut) of chunk, and writes
// both whole. A joiner of its own runs those lines (what it writes is
// thrown away), and the page's measure and edge they show are where this
// one starts; it counts them again as it goes, which changes neither.
template <class Encoding>
typename ParagraphJoiner<Encoding>::Unit* ParagraphJoiner<Encoding>::release(View chunk, std::size_t cut, Unit* out) {
    {
        ParagraphJoiner look;
        look.leading_ = false;
        // In pieces, so that what it writes stays small: the pieces give
        // what the whole would.
        constexpr std::size_t PIECE = 16384;
        String scratch;
        for (const View part : {View(lead_), chunk.substr(0, cut)}) {
            for (std::size_t k = 0; k < part.size(); k += PIECE) {
                scratch.clear();
                look.feed(part.substr(k, PIECE), scratch);
            }
        }
        scratch.clear();
        look.finishLooking(scratch);
        widthColumns_ = look.widthColumns_;
        edgeLines_ = look.edgeLines_;
        flow_.measure = look.flow_.measure;
        flow_.measureColumns = look.flow_.measureColumns;
        flow_.edge = look.flow_.edge;
    }
    leading_ = false;
    const String lead = std::move(lead_);
    lead_.clear();
    out = feedText(lead, out);
    return feedText(chunk, out);
}

template <class Encoding>
typename ParagraphJoiner<Encoding>::Unit* ParagraphJoiner<Encoding>::feed(View chunk, Unit* out) {
    if (!leading_) return feedText(chunk, out);
    // The chunk is looked through where it is, and kept only while the
    // first lines go on past it.
    const std::size_t cut = leadCut(chunk);
    if (cut != View::npos) return release(chunk, cut, out);
    lead_.append(chunk);
    return out;
}

template <class Encoding>
typename ParagraphJoiner<Encoding>::Unit* ParagraphJoiner<Encoding>::feedText(View chunk, Unit* out) {
    const Unit* in = chunk.data();
    const std::size_t n = chunk.size();
    std::size_t i = 0;
    if (n == 0) return out;

    // A held line goes on in this chunk. Its last byte may be a lead byte,
    // whose trail is this chunk's first.
    const bool goesOn = !held_.empty() || lineOpen_;
    if (IS_GBK<Encoding> && goesOn && heldLead_) i = 1;
    LineEnds<Encoding, Unit> ends(in, i, n, vectors());
    if (goesOn) {
        unsigned lastLen = 0;
        const std::size_t e = ends.next(i, lastLen);
        held_.append(in, e);
        if (e == n) {
            if constexpr (IS_GBK<Encoding>) heldLead_ = n > i && highRunBefore(in, i, n) % 2 == 1;
            if (held_.size() > HOLD_LIMIT) out = flushHeld(out);
            return out;
        }
        out = line(held_.data(), 0, held_.size(), true, 0, out);
        held_.clear();
        heldLead_ = false;
        after_ = in[e] == Unit{'\r'} ? After::cr : After::lineEnd;
        i = e + 1;
    }

    i = takeLineEnds(in, i, n);
    if (i < n) {
        i = bulk(in, i, n, out);
        ends = LineEnds<Encoding, Unit>(in, i, n, vectors());
    }
    for (;;) {
        i = takeLineEnds(in, i, n);
        if (i == n) break;
        unsigned lastLen = 0;
        const std::size_t e = ends.next(i, lastLen);
        if (e == n) {
            held_.assign(in + i, n - i);
            if constexpr (IS_GBK<Encoding>) heldLead_ = highRunBefore(in, i, n) % 2 == 1;
            after_ = After::text;
            if (held_.size() > HOLD_LIMIT) out = flushHeld(out);
            break;
        }
        out = line(in, i, e, true, lastLen, out);
        i = e + 1;
        after_ = After::lineEnd;
        if (in[e] == Unit{'\r'}) {
            // The LF of a CR LF, taken here rather than by takeLineEnds.
            if (i < n && in[i] == Unit{'\n'}) {
                ++i;
            } else {
                after_ = After::cr;
            }
        }
    }
    return out;
}

// Writes the held line, or the break that ends the text's last paragraph.
template <class Encoding>
typename ParagraphJoiner<Encoding>::Unit* ParagraphJoiner<Encoding>::endText(Unit* out) {
    if (!held_.empty() || lineOpen_) {
        out = line(held_.data(), 0, held_.size(), false, 0, out);
    } else if (flow_.open) {
        out = writeBreak(out);  // the end of the text ends the paragraph
    }
    return out;
}

template <class Encoding>
typename ParagraphJoiner<Encoding>::Unit* ParagraphJoiner<Encoding>::finish(Unit* out) {
    if (leading_) out = release(View(), 0, out);
    out = endText(out);
    held_.clear();
    after_ = After::lineEnd;
    flow_ = Flow{};
    widthColumns_ = noColumns();
    edgeLines_.fill(0);
    lineOpen_ = false;
    heldColumns_ = 0;
    heldLead_ = false;
    leading_ = true;
    lead_.clear();
    leadEnds_ = 0;
    leadAfter_ = After::lineEnd;
    leadPair_ = false;
    return out;
}

template <class Encoding>
void ParagraphJoiner<Encoding>::feed(View chunk, String& out) {
    const std::size_t old = out.size();
    out.resize(old + maxOutput(chunk.size()));
    Unit* end = feed(chunk, out.data() + old);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// The end of the lines looked over first, for their widths only.
template <class Encoding>
void ParagraphJoiner<Encoding>::finishLooking(String& out) {
    const std::size_t old = out.size();
    out.resize(old + maxFinishOutput());
    Unit* end = endText(out.data() + old);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

template <class Encoding>
void ParagraphJoiner<Encoding>::finish(String& out) {
    const std::size_t old = out.size();
    out.resize(old + maxFinishOutput());
    Unit* end = finish(out.data() + old);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

template class ParagraphJoiner<Gbk>;
template class ParagraphJoiner<Utf8>;
template class ParagraphJoiner<Utf16>;

}  // namespace prelivo
