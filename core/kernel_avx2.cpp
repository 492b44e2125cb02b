// The AVX2 kernel: 32 units per compare, writes by shuffles from tables.
// Most desktop processors of the last ten years have AVX2 but not AVX-512.
#include "kernels.hpp"

#ifdef PRELIVO_KERNEL_AVX

#include <array>
#include <bit>
#include <cstdint>

#include <immintrin.h>

#include "block_scan.hpp"
#include "line_joiner.hpp"
#include "marks.hpp"
#include "target_section.hpp"

// Everything from here on may use AVX2; all of it has internal linkage
// (join_kernel.hpp) or is reached only after the processor check.
PRELIVO_TARGET_PUSH("avx2,bmi,bmi2,popcnt")

#include "join_kernel.hpp"

namespace prelivo::detail {
namespace {

// Byte classes by two 16-entry lookups, one per nibble, the way SIMD JSON
// parsers classify bytes: a byte's class is hi[b >> 4] & lo[b & 15], so
// each of the eight bits stands for a set of bytes that share their high
// nibble, e.g. bit k with hi[0xB] and lo[1], lo[5] set: the bytes B1, B5.
struct NibbleClasses {
    alignas(16) std::array<std::uint8_t, 16> hi{};
    alignas(16) std::array<std::uint8_t, 16> lo{};

    constexpr std::uint8_t of(unsigned byte) const { return hi[byte >> 4 & 15] & lo[byte & 15]; }
    // One new bit for the given bytes, which share their high nibble.
    constexpr void add(unsigned bit, unsigned highNibble, unsigned lowNibble) {
        hi[highNibble] |= static_cast<std::uint8_t>(1u << bit);
        lo[lowNibble] |= static_cast<std::uint8_t>(1u << bit);
    }
};

// Which bit stands for which group of bytes: a group is an owner (a lead
// byte, a two-byte UTF-8 prefix, or none) and a high nibble.
struct ClassBits {
    std::array<unsigned, 8> owner{};
    std::array<unsigned, 8> high{};
    unsigned count = 0;

    constexpr unsigned bitFor(unsigned groupOwner, unsigned highNibble) {
        for (unsigned k = 0; k < count; ++k) {
            if (owner[k] == groupOwner && high[k] == highNibble) return k;
        }
        if (count == 8) throw "more than eight classes";  // fails the build: not a constant expression
        owner[count] = groupOwner;
        high[count] = highNibble;
        return count++;
    }
};

// The ends of marks, by classes, built from LINE_END_MARKS. A two-byte
// mark of code page 936 ends at a trail byte t after a lead byte l when
// gbkTrail.of(t) & gbkLead.of(l) is not zero: each bit stands for one lead
// and those of its trails that share a high nibble. In UTF-8 a three-byte
// mark f s t likewise has a bit in utf8First.of(f) & utf8Second.of(s) &
// utf8Tail.of(t). The ASCII marks have classes of their own.
struct MarkClasses {
    NibbleClasses gbkLead, gbkTrail, utf8First, utf8Second, utf8Tail, ascii;

    constexpr MarkClasses() {
        ClassBits gbk, utf8, single;
        for (const auto& mark : LINE_END_MARKS) {
            const unsigned first = static_cast<std::uint8_t>(mark.gbk[0]);
            if (mark.gbk.size() == 1) {
                ascii.add(single.bitFor(0, first >> 4), first >> 4, first & 15);
                continue;
            }
            const unsigned trail = static_cast<std::uint8_t>(mark.gbk[1]);
            const unsigned k = gbk.bitFor(first, trail >> 4);
            gbkTrail.add(k, trail >> 4, trail & 15);
            gbkLead.add(k, first >> 4, first & 15);

            const unsigned cp = mark.unicode;  // every non-ASCII mark is U+0800 or above: three bytes
            const unsigned f = 0xE0 | cp >> 12, s = 0x80 | (cp >> 6 & 0x3F), t = 0x80 | (cp & 0x3F);
            const unsigned j = utf8.bitFor(f << 8 | s, t >> 4);
            utf8Tail.add(j, t >> 4, t & 15);
            utf8First.add(j, f >> 4, f & 15);
            utf8Second.add(j, s >> 4, s & 15);
        }
    }
};

constexpr MarkClasses MARK_CLASSES{};

// The classes say exactly what the mark table says: every mark is found,
// and no more pairs or triples are found than there are marks (counted
// where the leads' and prefixes' classes are not zero, to keep the work
// small enough for the compiler). Outside those, no byte has a class but
// the ASCII marks.
constexpr bool classesAreExact() {
    const MarkClasses& c = MARK_CLASSES;
    unsigned twoByteMarks = 0;
    for (const auto& mark : LINE_END_MARKS) {
        const unsigned first = static_cast<std::uint8_t>(mark.gbk[0]);
        if (mark.gbk.size() == 1) {
            if (c.ascii.of(first) == 0) return false;
            continue;
        }
        ++twoByteMarks;
        if ((c.gbkLead.of(first) & c.gbkTrail.of(static_cast<std::uint8_t>(mark.gbk[1]))) == 0) return false;
        const unsigned cp = mark.unicode;
        if ((c.utf8First.of(0xE0 | cp >> 12) & c.utf8Second.of(0x80 | (cp >> 6 & 0x3F)) &
             c.utf8Tail.of(0x80 | (cp & 0x3F))) == 0) {
            return false;
        }
    }
    unsigned pairs = 0;
    unsigned triples = 0;
    for (unsigned byte = 0; byte < 0x100; ++byte) {
        if ((c.ascii.of(byte) != 0) != (byte < 0x80 && GBK_MARK_BITS.test(byte))) return false;
        if (c.utf8First.of(byte) != 0 && (byte & 0xF0) != 0xE0) return false;
        if (c.utf8Second.of(byte) != 0 && (byte & 0xC0) != 0x80) return false;
        if (c.gbkLead.of(byte) != 0) {
            if (byte < 0x80) return false;
            for (unsigned trail = 0; trail < 0x100; ++trail) pairs += (c.gbkLead.of(byte) & c.gbkTrail.of(trail)) != 0;
        }
        for (unsigned second = 0x80; c.utf8First.of(byte) != 0 && second < 0xC0; ++second) {
            const unsigned prefix = c.utf8First.of(byte) & c.utf8Second.of(second);
            for (unsigned tail = 0; prefix != 0 && tail < 0x100; ++tail) triples += (prefix & c.utf8Tail.of(tail)) != 0;
        }
    }
    return pairs == twoByteMarks && triples == twoByteMarks;
}
static_assert(classesAreExact());

// For each set of eight kept UTF-16 units (bit j: unit j is kept), the
// shuffle that moves the kept units to the front, in order. E.g.
// 0b1111'0101 (units 1 and 3 dropped) gives the byte indices 0 1, 4 5,
// 8 9 .. 14 15, then zeros.
struct KeepUnits {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> rows{};

    constexpr KeepUnits() {
        for (unsigned kept = 0; kept < 256; ++kept) {
            unsigned k = 0;
            for (unsigned j = 0; j < 8; ++j) {
                if ((kept >> j & 1) == 0) continue;
                rows[kept][k++] = static_cast<std::uint8_t>(2 * j);
                rows[kept][k++] = static_cast<std::uint8_t>(2 * j + 1);
            }
            while (k < 16) rows[kept][k++] = 0x80;  // pshufb writes zero
        }
    }
    const std::array<std::uint8_t, 16>& operator[](unsigned kept) const { return rows[kept]; }
};
constexpr KeepUnits KEEP_UNITS{};

// The same for eight bytes: 0b1111'0101 gives 0, 2, 4, 5, 6, 7, then zeros.
struct KeepBytes {
    alignas(8) std::array<std::array<std::uint8_t, 8>, 256> rows{};

    constexpr KeepBytes() {
        for (unsigned kept = 0; kept < 256; ++kept) {
            unsigned k = 0;
            for (unsigned j = 0; j < 8; ++j) {
                if ((kept >> j & 1) != 0) rows[kept][k++] = static_cast<std::uint8_t>(j);
            }
            while (k < 8) rows[kept][k++] = 0x80;
        }
    }
    const std::array<std::uint8_t, 8>& operator[](unsigned kept) const { return rows[kept]; }
};
constexpr KeepBytes KEEP_BYTES{};

std::uint64_t movemask32(__m256i v) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

// Two vectors of 16-bit compare results (0 or -1) as one mask of 32 bits.
// The pack works within each 128-bit lane, giving the quarters in the
// order a0 b0 a1 b1; the permute puts them back as a0 a1 b0 b1.
std::uint64_t movemask16x2(__m256i a, __m256i b) noexcept {
    return movemask32(_mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8));
}

__m256i load(const void* p) noexcept { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// The classes of 32 bytes at once: pshufb looks up each nibble in a
// 16-byte table (the same one in both lanes).
__m256i inBothLanes(const std::array<std::uint8_t, 16>& table) noexcept {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

__m256i classify(const NibbleClasses& classes, __m256i v) noexcept {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i hi = _mm256_shuffle_epi8(inBothLanes(classes.hi), _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i lo = _mm256_shuffle_epi8(inBothLanes(classes.lo), _mm256_and_si256(v, nibble));
    return _mm256_and_si256(hi, lo);
}

// Bit set where a byte of the vector is not zero.
std::uint64_t nonZero(__m256i v) noexcept {
    return ~movemask32(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) & 0xFFFFFFFF;
}

struct Avx2Isa {
    // Bit p is set where a mark ends at p: a character ending at p that is
    // a mark. Reads the two bytes before the block.
    static std::uint64_t markEnds(Gbk, const char* p, std::uint64_t trail) noexcept {
        std::uint64_t pairs = 0;
        std::uint64_t singles = 0;
        for (int k = 0; k < 2; ++k) {
            const __m256i v = load(p + 32 * k);
            const __m256i before = load(p + 32 * k - 1);
            const int shift = 32 * k;
            const __m256i pair =
                _mm256_and_si256(classify(MARK_CLASSES.gbkTrail, v), classify(MARK_CLASSES.gbkLead, before));
            pairs |= nonZero(pair) << shift;
            singles |= nonZero(classify(MARK_CLASSES.ascii, v)) << shift;
        }
        return (pairs & trail) | (singles & ~trail);
    }

    static std::uint64_t markEnds(Utf8, const char* p, std::uint64_t) noexcept {
        std::uint64_t ends = 0;
        for (int k = 0; k < 2; ++k) {
            const __m256i triple = _mm256_and_si256(
                _mm256_and_si256(classify(MARK_CLASSES.utf8Tail, load(p + 32 * k)),
                                 classify(MARK_CLASSES.utf8Second, load(p + 32 * k - 1))),
                classify(MARK_CLASSES.utf8First, load(p + 32 * k - 2)));
            ends |= (nonZero(triple) | nonZero(classify(MARK_CLASSES.ascii, load(p + 32 * k)))) << (32 * k);
        }
        return ends;
    }

    static BlockMasks scan(const char* p) noexcept {
        const __m256i a = load(p);
        const __m256i b = load(p + 32);
        const __m256i cr = _mm256_set1_epi8('\r');
        const __m256i lf = _mm256_set1_epi8('\n');
        BlockMasks m;
        m.high = movemask32(a) | movemask32(b) << 32;
        m.cr = movemask32(_mm256_cmpeq_epi8(a, cr)) | movemask32(_mm256_cmpeq_epi8(b, cr)) << 32;
        m.lf = movemask32(_mm256_cmpeq_epi8(a, lf)) | movemask32(_mm256_cmpeq_epi8(b, lf)) << 32;
        return m;
    }

    static BlockMasks scan(const char16_t* p) noexcept {
        const __m256i cr = _mm256_set1_epi16('\r');
        const __m256i lf = _mm256_set1_epi16('\n');
        BlockMasks m;
        for (int k = 0; k < 2; ++k) {
            const __m256i a = load(p + 32 * k);
            const __m256i b = load(p + 32 * k + 16);
            const int shift = 32 * k;
            m.cr |= movemask16x2(_mm256_cmpeq_epi16(a, cr), _mm256_cmpeq_epi16(b, cr)) << shift;
            m.lf |= movemask16x2(_mm256_cmpeq_epi16(a, lf), _mm256_cmpeq_epi16(b, lf)) << shift;
        }
        return m;
    }

    // Each eight units of the block are written at once, less their
    // dropped ones, by a shuffle from a table, and the output moves on by
    // the number kept; so up to 8 units are written past the end. A loop
    // over the dropped runs, as many as the block has line ends (none, one
    // or two in 64 bytes, two or three in 64 UTF-16 units), guesses its
    // end wrong about every other block, and on a text larger than the
    // caches each wrong guess also throws away the loads started behind it.
    static char* writeKept(const char* src, std::uint64_t drop, char* out) noexcept {
        const std::uint64_t keep = ~drop;
        for (unsigned g = 0; g < 8; ++g) {
            const auto kept = static_cast<unsigned>(keep >> (8 * g) & 0xFF);
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 8 * g));
            const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(KEEP_BYTES[kept].data()));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
            out += std::popcount(kept);
        }
        return out;
    }

    static char16_t* writeKept(const char16_t* src, std::uint64_t drop, char16_t* out) noexcept {
        const std::uint64_t keep = ~drop;
        for (unsigned g = 0; g < 8; ++g) {
            const auto kept = static_cast<unsigned>(keep >> (8 * g) & 0xFF);
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * g));
            const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(KEEP_UNITS[kept].data()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(units, shuffle));
            out += std::popcount(kept);
        }
        return out;
    }
};

}  // namespace
}  // namespace prelivo::detail

PRELIVO_TARGET_POP

namespace prelivo::detail {
namespace {

bool hasAvx2() noexcept {
    // The processor check also asks whether the system saves the vector
    // registers.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}

}  // namespace

const Kernel& avx2Kernel() noexcept {
    static constexpr Kernel kernel = makeKernel<Avx2Isa>("avx2", hasAvx2, wholeUtf8Avx2);
    return kernel;
}

}  // namespace prelivo::detail

#endif
