// The AVX2 kernel: 32 units per compare, 32-byte copies. Most desktop
// processors of the last ten years have AVX2 but not AVX-512.
#include "kernels.hpp"

#ifdef PRELIVO_KERNEL_AVX

#include <bit>
#include <cstdint>

#include <immintrin.h>

#include "block_scan.hpp"
#include "line_joiner.hpp"
#include "marks.hpp"

// Everything from here on may use AVX2; all of it has internal linkage
// (join_kernel.hpp) or is reached only after the processor check.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

#include "join_kernel.hpp"

namespace prelivo::detail {
namespace {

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

template <class Unit>
void copyBlock(const Unit* src, Unit* dst) noexcept {
    const auto* s = reinterpret_cast<const char*>(src);
    auto* d = reinterpret_cast<char*>(dst);
    for (std::size_t k = 0; k < BLOCK * sizeof(Unit); k += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k), load(s + k));
    }
}

struct Avx2Isa {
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

    template <class Unit>
    static Unit* writeKept(const Unit* src, std::uint64_t drop, Unit* out) noexcept {
        return compressBlock(src, drop, out, [](const Unit* s, Unit* d) { copyBlock(s, d); });
    }
};

}  // namespace
}  // namespace prelivo::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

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
    static constexpr Kernel kernel = makeKernel<Avx2Isa>("avx2", hasAvx2);
    return kernel;
}

}  // namespace prelivo::detail

#endif
