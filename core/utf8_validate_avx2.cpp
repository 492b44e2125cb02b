// The UTF-8 validator's vector loop for processors with AVX2, used by the
// AVX2 and AVX-512 kernels (kernels.hpp).
#include "kernels.hpp"
#include "utf8_lookup.hpp"

#ifdef PRELIVO_KERNEL_AVX

#include <cstring>

#include <immintrin.h>

#include "target_section.hpp"

PRELIVO_TARGET_PUSH("avx2")

namespace prelivo::detail {
namespace {

// The lookups are in utf8_lookup.hpp. A character cut off at the end of
// one block is carried to the next.
using namespace utf8_lookup;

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

PRELIVO_TARGET_POP

#endif
