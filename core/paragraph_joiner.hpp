// Paragraph mode: rebuilds the paragraphs of text from OCR, PDF viewers and
// plain-text books, a step beyond the window's rule. A line break is kept
// where a paragraph really ends and every soft break inside one is joined:
//  - after a closing mark (also when blanks follow it), or after a footnote
//    number of one to three digits right after a full-width mark, or the
//    same in brackets after blanks (。 [5]);
//  - at an empty or blank-only line, which is dropped (a run of them gives
//    one break), so a heading with an empty line under it stays alone; and
//    at the end of the text. Not after a line that fills the measure (90 %
//    of the widest line so far, no wider, and that 20 columns at least)
//    and ends in a wide character: OCR puts empty lines inside paragraphs;
//  - before a line indented at least 4 columns deeper than the one before
//    it (U+3000 counts 2, a tab 4), and before a list item
//    (• ● ○ ■ □ ◆ ▪ ◦, "- " "* " "– ", 1. 1) 1、 (1) （一） 一、), a shell
//    prompt "$ " or a heading mark "# ";
//  - after a line that the next line's first word, and a space, would have
//    fit on: with 6 columns to spare within the next line's width, or
//    within four fifths of the page's measure, the width at which most of
//    the text without a mark is set (a character of U+0800 or above, or a
//    double-byte one in code page 936, counts two columns);
//  - after a line under 70 % as wide as the widest of the last 8 lines
//    without a mark: the last line of a printed paragraph, a heading, a
//    line of code; or under half the page's edge, the widest width that
//    two lines reach (in steps of 4 columns): a table's cell, one a line in
//    PDF text; and after a command after a shell prompt, a heading after
//    its mark, and a line of numbers alone (a page number, 7 / 57);
//  - but never before a line that starts with a full-width closing mark or
//    ， 、 ：, which no line of Chinese starts with.
// A section number alone on a line (1.1, 2.3.4) is joined to the title
// after it, across empty lines too: PDF text puts the two apart.
// The page's measure and edge count the lines so far, and the first 256
// lines of the text are looked over before any is decided: a text may
// start with a table, before any line shows how wide the page is.
// Blanks are space, tab, NBSP and U+3000. Trailing blanks of a line are
// dropped; leading blanks are kept where a paragraph starts and dropped
// where a line is joined to the one before. At a join between two narrow
// characters (Latin, digits, their punctuation) there is one space; next to
// a CJK character, nothing. A hyphen after a Latin letter or digit joins
// without a space and stays: a line-end hyphen in real text is as often
// part of a compound word or a name (x86-64, GNU/Linux-based) as a split,
// and removing one that belongs there loses a character.
// Line ends are CR LF, LF, CR and form feed; a form feed right after a line
// end adds nothing (pdftotext writes one before each new page). Kept breaks
// are written as LF or as CR LF. Nothing else changes: no character but
// line ends and blanks at the ends of lines is ever dropped or added (but
// the one space at a join).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "line_joiner.hpp"

namespace prelivo {

enum class KeptBreak { lf, crlf };

namespace detail {
// The instructions paragraph mode scans with, as the kernel in use allows:
// none beyond the baseline (the plain kernel), SSE2, AVX2 with BMI2 and
// popcnt for the block path (the AVX2 and AVX-512 kernels, whose
// processors have them), or AVX-512 F, BW and VL as well (the AVX-512 kernel).
enum class ParagraphScan : std::uint8_t { plain, sse2, avx2, avx512 };
ParagraphScan paragraphScan() noexcept;
struct ParagraphBulkBase;
struct ParagraphBulkAvx2;
struct ParagraphBulkAvx512;
}  // namespace detail

template <class Encoding>
class ParagraphJoiner {
public:
    using Unit = typename Encoding::Unit;
    using View = std::basic_string_view<Unit>;
    using String = std::basic_string<Unit>;

    explicit ParagraphJoiner(KeptBreak keptBreak = KeptBreak::lf) noexcept
        : crlf_(keptBreak == KeptBreak::crlf),
          scan_(detail::paragraphScan()) {}

    // The room, in units, that feed needs at out for a chunk of n units,
    // and that finish needs. A kept break may grow from LF to CR LF, and
    // lines held from the chunks before may be written as well; and lines
    // are copied in rounds of 128 bytes, the last of which may write past
    // the end of what is written.
    std::size_t maxOutput(std::size_t n) const noexcept { return 2 * (n + held_.size() + lead_.size()) + 8 + 128; }
    std::size_t maxFinishOutput() const noexcept { return 4 * lead_.size() + 2 * held_.size() + 8 + 136; }

    // Writes the text of chunk, as far as it is decided, to out; returns
    // the end of what was written. The first LEAD_LINES lines of a text
    // are held until all of them are here (or the text ends) and looked
    // over before any of them is written: the page's measure and edge that
    // they show decide their own breaks too (a text may start with a
    // table). After them, a line not ended in the chunk is held until its
    // end comes, but one longer than a few KiB is written out as it goes,
    // all but its last characters (a run of blanks is held whole).
    Unit* feed(View chunk, Unit* out);
    // Writes what is held and ends the text; the joiner can then start a
    // new one.
    Unit* finish(Unit* out);

    void feed(View chunk, String& out);
    void finish(String& out);

private:
    enum class After : std::uint8_t { text, lineEnd, cr };  // what the last unit seen was
    // How the open paragraph's last line ends; after a mark its break is
    // kept, unless the next line starts with a closing mark.
    enum class Tail : std::uint8_t { wide, narrow, hyphen, number, mark };

    // The lines looked over first: at most LEAD_LINES line ends, and at
    // most LEAD_LIMIT units (where a text's first lines are that long, the
    // look ends there, inside a line).
    static constexpr std::size_t LEAD_LINES = 256;
    static constexpr std::size_t LEAD_LIMIT = std::size_t{1} << 20;

    std::size_t leadCut(View chunk) noexcept;
    Unit* release(View chunk, std::size_t cut, Unit* out);
    Unit* feedText(View chunk, Unit* out);
    Unit* endText(Unit* out);
    void finishLooking(String& out);
    std::size_t takeLineEnds(const Unit* in, std::size_t i, std::size_t n) noexcept;
    bool startLine(const Unit* p, std::size_t s, std::size_t j, std::size_t e, std::size_t width, Unit*& out,
                   std::size_t& from, std::size_t& lo) noexcept;
    Unit* line(const Unit* p, std::size_t s, std::size_t e, bool ended, unsigned lastLen, Unit* out) noexcept;
    std::size_t bulk(const Unit* in, std::size_t i, std::size_t n, Unit*& out) noexcept;
    // The loop of bulk(), for every processor, for AVX2 ones and for
    // AVX-512 ones.
    friend struct detail::ParagraphBulkBase;
    friend struct detail::ParagraphBulkAvx2;
    friend struct detail::ParagraphBulkAvx512;
    Unit* flushHeld(Unit* out);
    Unit* writeBreak(Unit* out) noexcept;
    struct Flow;
    void countWidth(std::size_t width, bool counted, std::size_t& measure, std::int64_t& measureColumns) noexcept;
    void countEdge(std::size_t width, std::size_t& edge) noexcept;

    bool crlf_;
    detail::ParagraphScan scan_;
    // SSE2 at least, for the line ends and the columns.
    bool vectors() const noexcept { return scan_ != detail::ParagraphScan::plain; }
    After after_ = After::lineEnd;
    bool lineOpen_ = false;   // the held line's start has been written already
    static constexpr std::size_t RECENT = 8;  // lines whose widths tell a full line's
    // What the lines so far tell about the next one's break.
    struct Flow {
        bool open = false;       // a paragraph has been written whose break is not decided yet
        Tail tail = Tail::wide;  // how the open paragraph's last line ends
        int prevIndent = 0;      // columns of indent of the line before
        bool prevShort = false;  // the line before is much shorter than the ones before it
        bool prevFull = false;   // the line before is about as wide as the widest line yet
        std::size_t prevWidth = 0;  // columns of the last line without a mark
        // The page's measure as most of its text sets it: the top of the
        // step of widths in which the lines without a mark have the most
        // columns in all (see countWidth), and those columns.
        std::size_t measure = 0;
        std::int64_t measureColumns = 0;
        std::size_t widest = 0;  // columns of the widest line without a mark yet
        std::size_t edge = 0;    // the page is at least this wide (see countEdge)
        std::array<std::size_t, RECENT> widths{};  // columns of the last lines, in a ring
        std::size_t widthAt = 0;
    };
    Flow flow_;
    static constexpr std::size_t WIDTH_STEP = 4;
    // Columns of the lines without a mark, by width in steps; the steps
    // that are not counted hold far below 0 (see countWidth). In 64 bits
    // in the 32-bit builds too: a stream of gigabytes goes past 2^31.
    static std::array<std::int64_t, 64> noColumns() noexcept;
    std::array<std::int64_t, 64> widthColumns_ = noColumns();
    std::array<std::size_t, 64> edgeLines_{};     // lines of each width, in steps
    // The text's first lines while they are looked for (see feed): lead_
    // holds them, with leadEnds_ line ends, the last unit as leadAfter_
    // tells (and in code page 936, leadPair_: it is a lead byte).
    bool leading_ = true;
    String lead_;
    std::size_t leadEnds_ = 0;
    After leadAfter_ = After::lineEnd;
    bool leadPair_ = false;
    std::size_t heldColumns_ = 0;  // columns of the held line written out already
    bool heldLead_ = false;   // code page 936: held_ ends in a lead byte
    String held_;             // the start of a line whose end is not here yet
};

extern template class ParagraphJoiner<Gbk>;
extern template class ParagraphJoiner<Utf8>;
extern template class ParagraphJoiner<Utf16>;

// The whole text at once.
template <class Encoding>
std::basic_string<typename Encoding::Unit> joinParagraphs(std::basic_string_view<typename Encoding::Unit> text,
                                                          KeptBreak keptBreak = KeptBreak::lf) {
    ParagraphJoiner<Encoding> joiner(keptBreak);
    std::basic_string<typename Encoding::Unit> out;
    joiner.feed(text, out);
    joiner.finish(out);
    return out;
}

}  // namespace prelivo
