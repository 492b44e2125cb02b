// The SSE2 kernel: 16 units per compare, 16-byte copies. SSE2 is the
// baseline of every 64-bit x86 processor and of the 32-bit Windows build.
#include "kernels.hpp"

#ifdef PRELIVO_KERNEL_SSE2

#include <cstdint>

#include <emmintrin.h>

#include "block_scan.hpp"
#include "line_joiner.hpp"
#include "marks.hpp"
#include "target_section.hpp"

// Everything from here on may use SSE2; all of it has internal linkage
// (join_kernel.hpp) or is reached only after the processor check.
PRELIVO_TARGET_PUSH("sse2")

#include "join_kernel.hpp"

namespace prelivo::detail {
namespace {

std::uint64_t movemask16(__m128i v) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v)) & 0xFFFF);
}

template <class Unit>
void copyBlock(const Unit* src, Unit* dst) noexcept {
    const auto* s = reinterpret_cast<const char*>(src);
    auto* d = reinterpret_cast<char*>(dst);
    for (std::size_t k = 0; k < BLOCK * sizeof(Unit); k += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
    }
}

struct Sse2Isa {
    static BlockMasks scan(const char* p) noexcept {
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        BlockMasks m;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const int shift = 16 * k;
            m.high |= movemask16(v) << shift;
            m.cr |= movemask16(_mm_cmpeq_epi8(v, cr)) << shift;
            m.lf |= movemask16(_mm_cmpeq_epi8(v, lf)) << shift;
        }
        return m;
    }

    static BlockMasks scan(const char16_t* p) noexcept {
        const __m128i cr = _mm_set1_epi16('\r');
        const __m128i lf = _mm_set1_epi16('\n');
        BlockMasks m;
        for (int k = 0; k < 4; ++k) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 8));
            const int shift = 16 * k;
            // Each 16-bit comparison gives 0 or -1, which packs to one byte.
            m.cr |= movemask16(_mm_packs_epi16(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(b, cr))) << shift;
            m.lf |= movemask16(_mm_packs_epi16(_mm_cmpeq_epi16(a, lf), _mm_cmpeq_epi16(b, lf))) << shift;
        }
        return m;
    }

    template <class Unit>
    static Unit* writeKept(const Unit* src, std::uint64_t drop, Unit* out) noexcept {
        return compressBlock(src, drop, out, [](const Unit* s, Unit* d) { copyBlock(s, d); });
    }
};

}  // namespace
}  // namespace prelivo::detail

PRELIVO_TARGET_POP

namespace prelivo::detail {
namespace {

bool hasSse2() noexcept {
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    return true;  // the build's baseline
#else
    return __builtin_cpu_supports("sse2");
#endif
}

}  // namespace

const Kernel& sse2Kernel() noexcept {
    static constexpr Kernel kernel = makeKernel<Sse2Isa>("sse2", hasSse2);
    return kernel;
}

}  // namespace prelivo::detail

#endif
