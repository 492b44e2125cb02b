// The UTF-8 validator's vector loop for processors with AVX-512 (BW), used
// by the AVX-512 kernel (kernels.hpp): the AVX2 loop's lookups, 64 bytes at
// a time.
#include "kernels.hpp"
#include "utf8_lookup.hpp"

#ifdef PRELIVO_KERNEL_AVX

#include <cstdint>

#include <immintrin.h>

#include "target_section.hpp"

PRELIVO_TARGET_PUSH("avx512f,avx512bw,bmi2")

namespace prelivo::detail {
namespace {

// The lookups (utf8_lookup.hpp) are those of the AVX2 loop.
using namespace utf8_lookup;

// A block's end is a cut-off character when its last byte is any lead, the
// one before a lead of three or four bytes, or the third last a lead of four.
alignas(64) constexpr unsigned char kMaxComplete[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF,
};

// A table in each 16-byte lane, for the lane-wise byte shuffle. (Made in
// memory rather than broadcast: GCC 12's broadcast starts from an
// undefined vector, which -Werror=uninitialized rejects.)
struct Lanes {
    alignas(64) unsigned char bytes[64];
};
constexpr Lanes inEachLane(const unsigned char (&table)[16]) noexcept {
    Lanes lanes{};
    for (int i = 0; i < 64; ++i) lanes.bytes[i] = table[i % 16];
    return lanes;
}
constexpr Lanes kByte1HighLanes = inEachLane(kByte1High);
constexpr Lanes kByte1LowLanes = inEachLane(kByte1Low);
constexpr Lanes kByte2HighLanes = inEachLane(kByte2High);

}  // namespace

bool wholeUtf8Avx512(const unsigned char* p, std::size_t n) noexcept {
    const __m512i byte1High = _mm512_load_si512(kByte1HighLanes.bytes);
    const __m512i byte1Low = _mm512_load_si512(kByte1LowLanes.bytes);
    const __m512i byte2High = _mm512_load_si512(kByte2HighLanes.bytes);
    const __m512i maxComplete = _mm512_load_si512(kMaxComplete);
    const __m512i low4 = _mm512_set1_epi8(0x0F);
    const __m512i zero = _mm512_setzero_si512();
    // The bytes before each byte come from the 16-byte lane before it, and
    // for the first lane from the last lane of the block before: in 64-bit
    // words, lanes (in0 in1 in2 in3) and (prev0 prev1 prev2 prev3) give
    // (prev3 in0 in1 in2), words 14 15 of the pair and then 0 to 5.
    const __m512i lanesBefore = _mm512_set_epi64(5, 4, 3, 2, 1, 0, 15, 14);
    __m512i prev = zero;
    __m512i error = zero;
    __m512i cutOff = zero;
    for (std::size_t i = 0; i < n;) {
        __m512i in;
        if (n - i >= 64) {
            in = _mm512_loadu_si512(p + i);
            i += 64;
        } else {
            // The last bytes, the rest zero: a masked load reads nothing
            // past the end.
            in = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n - i)), p + i);
            i = n;
        }
        if (_mm512_movepi8_mask(in) == 0) {
            error = _mm512_or_si512(error, cutOff);
            cutOff = zero;
        } else {
            const __m512i before = _mm512_permutex2var_epi64(in, lanesBefore, prev);
            const __m512i prev1 = _mm512_alignr_epi8(in, before, 15);
            const __m512i special = _mm512_and_si512(
                _mm512_and_si512(
                    _mm512_shuffle_epi8(byte1High, _mm512_and_si512(_mm512_srli_epi16(prev1, 4), low4)),
                    _mm512_shuffle_epi8(byte1Low, _mm512_and_si512(prev1, low4))),
                _mm512_shuffle_epi8(byte2High, _mm512_and_si512(_mm512_srli_epi16(in, 4), low4)));
            const __m512i third =
                _mm512_subs_epu8(_mm512_alignr_epi8(in, before, 14), _mm512_set1_epi8(0xE0 - 0x80));
            const __m512i fourth =
                _mm512_subs_epu8(_mm512_alignr_epi8(in, before, 13), _mm512_set1_epi8(0xF0 - 0x80));
            const __m512i owed =
                _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(static_cast<char>(0x80)));
            error = _mm512_or_si512(error, _mm512_xor_si512(owed, special));
            cutOff = _mm512_subs_epu8(in, maxComplete);
        }
        prev = in;
    }
    error = _mm512_or_si512(error, cutOff);
    return _mm512_test_epi8_mask(error, error) == 0;
}

}  // namespace prelivo::detail

PRELIVO_TARGET_POP

#endif
