#include "text_check.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "block_scan.hpp"
#include "kernels.hpp"

// SSE2 is the baseline of x86_64, and the 32-bit build asks for it.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PRELIVO_CHECK_SSE2 1
#endif

namespace prelivo {
namespace {

std::size_t at(const void* hit, const unsigned char* p) {
    return static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
}

// The first UTF-16LE unit from byte i on (i + 2k) that is NUL, or CR when
// crToo, or the place where fewer than two bytes are left.
std::size_t skipOrdinaryUnits(const unsigned char* p, std::size_t i, std::size_t n, bool crToo) noexcept {
#ifdef PRELIVO_CHECK_SSE2
    const __m128i nul = _mm_setzero_si128();
    // Where CR does not matter, the CR comparison looks for NUL again.
    const __m128i cr = crToo ? _mm_set1_epi16(0x0D) : nul;
    while (n - i >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        const __m128i hitsA = _mm_or_si128(_mm_cmpeq_epi16(a, nul), _mm_cmpeq_epi16(a, cr));
        const __m128i hitsB = _mm_or_si128(_mm_cmpeq_epi16(b, nul), _mm_cmpeq_epi16(b, cr));
        // A unit that matches sets both of its bytes' bits, the lower one
        // first, so the lowest set bit is the unit's first byte.
        const auto hits = static_cast<std::uint32_t>(_mm_movemask_epi8(hitsA)) |
                          static_cast<std::uint32_t>(_mm_movemask_epi8(hitsB)) << 16;
        if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
        i += 32;
    }
#endif
    for (; i + 1 < n; i += 2) {
        const unsigned u = p[i] | static_cast<unsigned>(p[i + 1]) << 8;
        if (u == 0 || (crToo && u == 0x0D)) return i;
    }
    return i;
}

}  // namespace

bool TextCheck::feed(std::string_view piece) {
    if (fault_) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    const std::uint64_t base = size_;
    size_ += n;
    switch (encoding_) {
    case ByteEncoding::utf8: {
        const std::optional<std::uint64_t> bad = utf8_.feed(piece);
        // A fault may start in an earlier piece, before any NUL of this one.
        const std::size_t clean = bad ? static_cast<std::size_t>(std::max(*bad, base) - base) : n;
        if (const void* nul = std::memchr(p, 0, clean)) return fail(TextFault::Kind::nul, base + at(nul, p));
        if (bad) return fail(TextFault::Kind::invalidUtf8, *bad);
        if (looking_ && !found_) findCrLfUtf8(p, n);
        return true;
    }
    case ByteEncoding::gbk:
        // Even as the trail of a lead byte: no code page 936 text holds one.
        if (const void* nul = std::memchr(p, 0, n)) return fail(TextFault::Kind::nul, base + at(nul, p));
        if (looking_ && !found_) findCrLfGbk(p, n);
        return true;
    case ByteEncoding::utf16le: return feedUtf16(p, n);
    }
    return true;
}

bool TextCheck::finish() {
    if (fault_) return false;
    if (encoding_ == ByteEncoding::utf8) {
        if (const auto cut = utf8_.finish()) return fail(TextFault::Kind::cutUtf8, *cut);
    } else if (encoding_ == ByteEncoding::utf16le && haveOdd_) {
        return fail(TextFault::Kind::oddUtf16, size_ - 1);
    }
    return true;
}

// In valid UTF-8 a CR byte is always the character CR.
void TextCheck::findCrLfUtf8(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    if (pendingCr_ && n > 0) {
        pendingCr_ = false;
        if (p[0] == '\n') {
            found_ = true;
            return;
        }
    }
    while (const void* hit = std::memchr(p + i, '\r', n - i)) {
        i = at(hit, p);
        if (i + 1 == n) {
            pendingCr_ = true;
            return;
        }
        if (p[i + 1] == '\n') {
            found_ = true;
            return;
        }
        ++i;
    }
}

// 64 bytes at a time, from the masks that the join kernel in use makes: a
// CR counts when it is no trail byte, and the LF after such a CR cannot be
// one.
void TextCheck::findCrLfGbk(const unsigned char* p, std::size_t n) {
    const auto scan = detail::activeKernel().scanBytes;
    alignas(16) char padded[detail::BLOCK];
    for (std::size_t i = 0; i < n && !found_;) {
        const std::size_t length = std::min(detail::BLOCK, n - i);
        const char* block = reinterpret_cast<const char*>(p + i);
        if (length < detail::BLOCK) {
            // Zeros are no high bytes, so nothing pairs past the end.
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, block, length);
            block = padded;
        }
        const std::uint64_t valid = length == detail::BLOCK ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
        const detail::BlockMasks m = scan(block);
        std::uint64_t carry = trailCarry_;
        const std::uint64_t trail = detail::trailBits(m.high, carry);
        const std::uint64_t crStarts = m.cr & ~trail & valid;
        if ((pendingCr_ && (m.lf & 1) != 0) || ((crStarts << 1) & m.lf & valid) != 0) found_ = true;
        pendingCr_ = (crStarts >> (length - 1) & 1) != 0;
        // The last byte is a lead when it is high and no trail.
        trailCarry_ = (m.high & ~trail) >> (length - 1) & 1;
        i += length;
    }
}

bool TextCheck::feedUtf16(const unsigned char* p, std::size_t n) {
    const std::uint64_t base = size_ - n;
    std::size_t i = 0;
    if (haveOdd_ && n > 0) {
        haveOdd_ = false;
        if (!unit(oddByte_ | static_cast<unsigned>(p[0]) << 8, base - 1)) return false;
        i = 1;
    }
    while (i + 1 < n) {
        // The unit after a CR is looked at whatever it is.
        if (!pendingCr_) {
            i = skipOrdinaryUnits(p, i, n, looking_ && !found_);
            if (i + 1 >= n) break;
        }
        if (!unit(p[i] | static_cast<unsigned>(p[i + 1]) << 8, base + i)) return false;
        i += 2;
    }
    if (i < n) {
        haveOdd_ = true;
        oddByte_ = p[i];
    }
    return true;
}

bool TextCheck::unit(unsigned u, std::uint64_t offset) {
    if (u == 0) return fail(TextFault::Kind::nul, offset);
    if (!looking_ || found_) return true;
    if (pendingCr_ && u == '\n') found_ = true;
    pendingCr_ = u == '\r';
    return true;
}

}  // namespace prelivo
