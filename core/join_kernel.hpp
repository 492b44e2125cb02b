// The joiner's fast loop, shared by the builds of it for each instruction
// set (kernel_*.cpp). Included by the core's own sources only, after the
// headers it needs; everything here has internal linkage, so that code
// compiled for one instruction set is never merged into another's.
#pragma once

#include "block_scan.hpp"
#include "kernels.hpp"
#include "line_joiner.hpp"
#include "marks.hpp"

namespace prelivo::detail {
namespace {

template <class Encoding>
constexpr bool IS_GBK = std::is_same_v<Encoding, Gbk>;
template <class Encoding>
constexpr bool IS_UTF8 = std::is_same_v<Encoding, Utf8>;

template <class Encoding>
bool lastIsMark(std::uint32_t last) noexcept {
    if constexpr (IS_GBK<Encoding>) {
        return isGbkMarkKey(last);
    } else if constexpr (IS_UTF8<Encoding>) {
        return isUtf8MarkWindow(last);
    } else {
        return isWideMark(static_cast<char16_t>(last));
    }
}

template <class Unit>
std::uint32_t value(Unit u) noexcept {
    return static_cast<std::make_unsigned_t<Unit>>(u);
}

// The last character after one more unit of a line: for UTF-8 a window of
// the last three bytes, otherwise the unit itself (a code page 936 pair is
// set where it is found).
template <class Encoding>
std::uint32_t pushUnit(std::uint32_t last, std::uint32_t unit) noexcept {
    if constexpr (IS_UTF8<Encoding>) {
        return (last << 8 | unit) & 0xFFFFFF;
    } else {
        return unit;
    }
}

// Hides where a value comes from from the optimiser, which would otherwise
// turn code written without branches back into branches on it.
template <class T>
void opaque(T& value) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(value));
#else
    static_cast<void>(value);
#endif
}

constexpr std::uint64_t bit(unsigned i) noexcept { return std::uint64_t{1} << i; }

// Writes a block of 64 units less those whose bits are set in drop, with
// copyBlock(src, dst), which copies a whole block's worth of units: one
// fixed-size copy per piece beats exact ones. So up to a block is read
// past src's block and written past the end; the caller leaves room for
// both. (Here and not beside the masks, so that it is built for each
// kernel's instruction set, with its copies inlined.)
template <class Unit, class CopyBlock>
Unit* compressBlock(const Unit* src, std::uint64_t drop, Unit* out, CopyBlock copyBlock) noexcept {
    std::size_t from = 0;
    while (drop != 0) {
        // One run of dropped units at a time: a dropped CR LF is one run.
        // E.g. drop = 0b0011'0000: to = 4, length = 2; units 0..3 are
        // copied, and adding 1 << 4 carries through the run and clears it.
        const unsigned to = lowestBit(drop);
        const unsigned length = lowestBit(~(drop >> to));
        copyBlock(src + from, out);
        out += to - from;
        from = to + length;
        drop &= drop + (std::uint64_t{1} << to);
    }
    copyBlock(src + from, out);
    return out + (BLOCK - from);
}

// Whether an instruction set finds the ends of marks in a whole block at
// once (Isa::markEnds), so that no break needs a look of its own.
template <class Isa, class Encoding, class = void>
constexpr bool HAS_MARK_ENDS = false;
template <class Isa, class Encoding>
constexpr bool HAS_MARK_ENDS<Isa, Encoding,
                             std::void_t<decltype(Isa::markEnds(Encoding{}, static_cast<const typename Encoding::Unit*>(nullptr),
                                                                std::uint64_t{}))>> = true;

// The fast loop: 64 units at a time, from bit masks of CR, LF and lead
// bytes. Each line break found is kept or dropped by the line's last
// character, and the block is written less the dropped units. Starts at a
// character boundary at least four units into the chunk, so that the last
// character of a line can be read back from the chunk. last is the last
// character of the line so far, as the plain loop keeps it, and is left so
// for the plain loop to go on from the position returned. Built for each
// mode, so that the masks of the others cost nothing.
template <class Encoding, class Isa, LineBreak lineBreak, class Unit = typename Encoding::Unit>
std::size_t blockRunIn(const Unit* in, std::size_t i, std::size_t n, Unit*& out, std::uint32_t& last) noexcept {
    // Writing a block may read up to a block past it, and the LF after a
    // block's last unit is looked at. (Finding marks reads two units before
    // a block, which start, four units into the chunk, allows.)
    constexpr std::size_t OVER = BLOCK;
    if (n < BLOCK + OVER || i > n - BLOCK - OVER) return i;

    // Each mode as masks: which bare units end a line, and whether a kept
    // break is written as LF alone or as CR LF.
    constexpr std::uint64_t lfEnds = endsAtLf(lineBreak) ? ~std::uint64_t{0} : 0;
    constexpr std::uint64_t crEnds = endsAtCr(lineBreak) ? ~std::uint64_t{0} : 0;
    constexpr std::uint64_t lfOut = writesLf(lineBreak) ? ~std::uint64_t{0} : 0;
    const std::size_t start = i;
    std::size_t lineStart = i;       // where the current line starts, once past start
    std::uint64_t trailCarry = 0;    // the next block's first byte is a trail byte
    std::uint64_t trail = 0;         // trail bytes of the current block
    std::uint64_t prevTrail = 0;     // and of the one before
    std::uint64_t dropCarry = 0;     // the next block's first unit is the LF of a dropped break
    std::uint64_t crBreakCarry = 0;  // the next block's first unit is the LF of a CR LF break
    std::uint64_t crBreaks = 0;
    // A mark ends just before the block: at first, the line so far ends in one.
    std::uint64_t markEndCarry = lastIsMark<Encoding>(last) ? 1 : 0;
    Unit* o = out;

    // The last character before pos of the line that reaches pos.
    auto lastBefore = [&](std::size_t pos, std::size_t blockBase) -> std::uint32_t {
        if (pos == lineStart) return lineStart == start ? last : 0;
        if constexpr (IS_GBK<Encoding>) {
            // Whether pos - 1 is a trail byte; pos - 1 may be the last byte
            // of the block before, and pos the end of this block.
            const std::size_t k = pos - blockBase;
            const std::uint64_t isTrail = k == 0 ? prevTrail >> 63 : trail >> (k - 1) & 1;
            const std::uint32_t single = value(in[pos - 1]);
            return isTrail != 0 ? value(in[pos - 2]) << 8 | single : single;
        } else if constexpr (IS_UTF8<Encoding>) {
            if (lineStart == start && pos - start < 3) {
                std::uint32_t window = last;
                for (std::size_t k = start; k < pos; ++k) window = pushUnit<Encoding>(window, value(in[k]));
                return window;
            }
            // Bytes before the line's start belong to its line break, which
            // no mark's encoding contains.
            return value(in[pos - 3]) << 16 | value(in[pos - 2]) << 8 | value(in[pos - 1]);
        } else {
            return value(in[pos - 1]);
        }
    };

    for (; i <= n - BLOCK - OVER; i += BLOCK) {
#if defined(__GNUC__) || defined(__clang__)
        // The output a few blocks ahead, asked for as for writing: each
        // block is written in pieces that overlap, and a text larger than
        // the caches otherwise waits for every line it first writes to.
        __builtin_prefetch(reinterpret_cast<const char*>(o) + 2048, 1);
        // And the input as far ahead: the processor's own prefetch of a
        // stream runs too short a way ahead to hide the memory's latency
        // behind the work on each block.
        __builtin_prefetch(reinterpret_cast<const char*>(in + i) + 2048, 0);
        if constexpr (sizeof(Unit) == 2) __builtin_prefetch(reinterpret_cast<const char*>(in + i) + 2048 + 64, 0);
#endif
        const BlockMasks m = Isa::scan(in + i);
        if constexpr (IS_GBK<Encoding>) {
            prevTrail = trail;
            trail = trailBits(m.high, trailCarry);
        }
        // A CR or LF that is a trail byte is part of a character. Where a
        // line ends, starts has the bit of the end's first unit: the CR of
        // a CR LF pair, or the bare CR or LF.
        const std::uint64_t lfAfter = m.lf >> 1 | std::uint64_t{in[i + BLOCK] == Unit{'\n'}} << 63;
        const std::uint64_t cr = m.cr & ~trail;
        crBreaks = cr & lfAfter;
        const std::uint64_t bareLf = m.lf & ~trail & ~(crBreaks << 1 | crBreakCarry);
        crBreakCarry = crBreaks >> 63;
        const std::uint64_t starts = crBreaks | (bareLf & lfEnds) | (cr & ~lfAfter & crEnds);

        // Which line ends are kept: those after a character that is a mark.
        std::uint64_t keep = 0;
        if constexpr (HAS_MARK_ENDS<Isa, Encoding>) {
            // All at once: where a mark ends, the next unit may start a
            // kept break.
            const std::uint64_t ends = Isa::markEnds(Encoding{}, in + i, trail);
            keep = starts & (ends << 1 | markEndCarry);
            markEndCarry = ends >> 63;
            if (starts != 0) {
                const unsigned c = 63 - static_cast<unsigned>(std::countl_zero(starts));
                lineStart = i + c + 1 + static_cast<std::size_t>(crBreaks >> c & 1);
            }
        } else if constexpr (!IS_GBK<Encoding> && !IS_UTF8<Encoding>) {
            // UTF-16: a break is kept when the unit before it is a mark.
            // That unit is in the chunk even before the block run's first
            // unit, and there it is the unit that last holds (or a unit of
            // a line break, where last is 0: no mark either way). A block
            // of 64 units usually has two line ends or fewer, so the first
            // two are looked at without a branch on their number: a step
            // past the last break sees rest = 0, whose lowest bit (rest &
            // -rest) is none, and keeps nothing. E.g. starts = 0b1000'0100:
            // the first step reads unit 1 and may keep bit 2, the second
            // reads unit 6 for bit 7, and the loop after them ends at once.
            std::uint64_t rest = starts;
            auto look = [&]() noexcept {
                const unsigned c = static_cast<unsigned>(std::countr_zero(rest)) & 63;
                keep |= rest & (0 - rest) & (0 - std::uint64_t{isWideMark(in[i + c - 1])});
                rest &= rest - 1;
            };
            look();
            opaque(rest);  // or the compiler skips the second step with a branch
            look();
            while (rest != 0) look();
            if (starts != 0) {
                const unsigned c = 63 - static_cast<unsigned>(std::countl_zero(starts));
                lineStart = i + c + 1 + static_cast<std::size_t>(crBreaks >> c & 1);
            }
        } else {
            for (std::uint64_t rest = starts; rest != 0; rest &= rest - 1) {
                const unsigned c = lowestBit(rest);
                const std::size_t pos = i + c;
                // Without branches, since whether a line keeps its break is
                // as good as random.
                keep |= bit(c) & (0 - std::uint64_t{lastIsMark<Encoding>(lastBefore(pos, i))});
                lineStart = pos + 1 + static_cast<std::size_t>(crBreaks >> c & 1);
            }
        }

        // A dropped break loses all its units: its CR and its LF (which may
        // be the next block's first unit). A kept CR LF loses its CR when
        // breaks are written as LF. A kept bare end whose written form
        // differs (a bare LF or CR written as CR LF, a bare CR written as
        // LF) is dropped too, and its break is written in its place.
        const std::uint64_t dropped = starts & ~keep;
        const std::uint64_t droppedCrLf = dropped & crBreaks;
        const std::uint64_t rewritten = keep & ~crBreaks & ((lfOut & m.cr) | ~lfOut);
        const std::uint64_t drop = dropCarry | dropped | droppedCrLf << 1 | (keep & crBreaks & lfOut) | rewritten;
        dropCarry = droppedCrLf >> 63;
        if (rewritten == 0) {
            o = Isa::writeKept(in + i, drop, o);
        } else {
            // The block is written in pieces, split at each rewritten end.
            // E.g. rewritten = 0b0100'0000 (a kept bare LF at 6): first the
            // units 0..6 less drop (6 is in drop), then the break, then the
            // units 7..63 less drop.
            std::uint64_t done = 0;  // units already written or passed over
            for (std::uint64_t rest = rewritten; rest != 0; rest &= rest - 1) {
                const std::uint64_t upTo = (lowestBit(rest) == 63 ? 0 : bit(lowestBit(rest) + 1)) - 1;
                o = Isa::writeKept(in + i, drop | done | ~upTo, o);
                if constexpr (lfOut == 0) *o++ = Unit{'\r'};
                *o++ = Unit{'\n'};
                done = upTo;
            }
            o = Isa::writeKept(in + i, drop | done, o);
        }
    }

    // Hand over to the plain loop at a character boundary, with the last
    // character of the line so far.
    const std::size_t lastBase = i - BLOCK;
    if ((crBreaks >> 63) != 0) {
        // The block run ended between the CR and the LF of a break.
        if (dropCarry == 0) *o++ = Unit{'\n'};
        ++i;
        last = 0;
    } else {
        if constexpr (IS_GBK<Encoding>) {
            if (trailCarry != 0) {
                // It ended between a lead byte and its trail: the lead byte,
                // never dropped, was the last unit written.
                --o;
                --i;
            }
        }
        last = lastBefore(i, lastBase);
    }
    out = o;
    return i;
}

template <class Encoding, class Isa, class Unit = typename Encoding::Unit>
std::size_t blockRun(const Unit* in, std::size_t i, std::size_t n, Unit*& out, std::uint32_t& last,
                     LineBreak lineBreak) noexcept {
    switch (lineBreak) {
        case LineBreak::crlf: return blockRunIn<Encoding, Isa, LineBreak::crlf>(in, i, n, out, last);
        case LineBreak::lf: return blockRunIn<Encoding, Isa, LineBreak::lf>(in, i, n, out, last);
        case LineBreak::any: return blockRunIn<Encoding, Isa, LineBreak::any>(in, i, n, out, last);
        case LineBreak::anyToLf: return blockRunIn<Encoding, Isa, LineBreak::anyToLf>(in, i, n, out, last);
    }
    return i;
}

template <class Isa, class Unit>
BlockMasks scanWith(const Unit* p) noexcept {
    return Isa::scan(p);
}

// The kernel of an instruction set: its Isa gives scan(p), the masks of the
// block at p, and writeKept(src, drop, out), which writes the block at src
// less the units in drop (and may write up to a block past the end); and
// optionally markEnds (see HAS_MARK_ENDS).
template <class Isa>
constexpr Kernel makeKernel(std::string_view name, bool (*runsHere)() noexcept,
                            bool (*wholeUtf8)(const unsigned char*, std::size_t) noexcept = nullptr) noexcept {
    return {name,
            runsHere,
            &blockRun<Gbk, Isa>,
            &blockRun<Utf8, Isa>,
            &blockRun<Utf16, Isa>,
            &scanWith<Isa, char>,
            &scanWith<Isa, char16_t>,
            wholeUtf8};
}

}  // namespace
}  // namespace prelivo::detail
