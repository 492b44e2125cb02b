// The UTF-8 validator's vector loop for processors with AVX2, used by the
// AVX2 and AVX-512 kernels (kernels.hpp).
#include "kernels.hpp"

#ifdef PRELIVO_KERNEL_AVX

#include <cstring>

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace prelivo::detail {
namespace {

// The vector loop looks up, for each byte, the faults that the high and
// low half of the byte before it and the high half of the byte itself could
// take part in; a fault is real when all three lookups agree. Whether a
// continuation byte is owed two or three places after a lead byte is
// checked apart, with saturating subtraction. A character cut off at the
// end of one block is carried to the next.
constexpr unsigned char kTooShort = 1 << 0;     // a lead not followed by a continuation
constexpr unsigned char kTooLong = 1 << 1;      // a continuation after ASCII
constexpr unsigned char kOverlong3 = 1 << 2;    // E0 80..9F
constexpr unsigned char kTooLarge = 1 << 3;     // F4 90..BF, F5..FF
constexpr unsigned char kSurrogate = 1 << 4;    // ED A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;    // C0, C1
constexpr unsigned char kTooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr unsigned char kOverlong4 = 1 << 6;    // F0 80..8F
constexpr unsigned char kTwoConts = 1 << 7;     // a continuation after a continuation
constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoConts;

// By the high half of the byte before.
alignas(16) constexpr unsigned char kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};

// By the low half of the byte before.
alignas(16) constexpr unsigned char kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};

// By the high half of the byte itself.
alignas(16) constexpr unsigned char kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
};

// A block's end is a cut-off character when its last byte is any lead, the
// one before a lead of three or four bytes, or the third last a lead of four.
alignas(32) constexpr unsigned char kMaxComplete[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF,
};

}  // namespace

bool wholeUtf8Avx2(const unsigned char* p, std::size_t n) noexcept {
    const __m256i byte1High = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte1High)));
    const __m256i byte1Low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte1Low)));
    const __m256i byte2High = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kByte2High)));
    const __m256i maxComplete = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMaxComplete));
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i prev = zero;
    __m256i error = zero;
    __m256i cutOff = zero;
    alignas(32) unsigned char tail[32];
    for (std::size_t i = 0; i < n;) {
        __m256i in;
        if (n - i >= 32) {
            in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            i += 32;
        } else {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, p + i, n - i);
            in = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
            i = n;
        }
        if (_mm256_movemask_epi8(in) == 0) {
            error = _mm256_or_si256(error, cutOff);
            cutOff = zero;
        } else {
            // The bytes before each byte, across the two 16-byte lanes.
            const __m256i before = _mm256_permute2x128_si256(prev, in, 0x21);
            const __m256i prev1 = _mm256_alignr_epi8(in, before, 15);
            const __m256i special = _mm256_and_si256(
                _mm256_and_si256(
                    _mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4)),
                    _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, low4))),
                _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(in, 4), low4)));
            const __m256i third =
                _mm256_subs_epu8(_mm256_alignr_epi8(in, before, 14), _mm256_set1_epi8(0xE0 - 0x80));
            const __m256i fourth =
                _mm256_subs_epu8(_mm256_alignr_epi8(in, before, 13), _mm256_set1_epi8(0xF0 - 0x80));
            const __m256i owed =
                _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
            error = _mm256_or_si256(error, _mm256_xor_si256(owed, special));
            cutOff = _mm256_subs_epu8(in, maxComplete);
        }
        prev = in;
    }
    error = _mm256_or_si256(error, cutOff);
    return _mm256_testz_si256(error, error) != 0;
}

}  // namespace prelivo::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
