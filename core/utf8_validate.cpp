#include "utf8_validate.hpp"

#include <cstring>

#include "kernels.hpp"

namespace prelivo {
namespace {

// Below this a piece goes to the plain code alone.
constexpr std::size_t kVectorMinimum = 64;

}  // namespace

Utf8Validator::Utf8Validator() noexcept : wholeUtf8_(detail::activeKernel().wholeUtf8) {}

std::optional<std::uint64_t> Utf8Validator::feed(std::string_view piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    const std::uint64_t base = offset_;
    offset_ += n;
    std::size_t i = 0;
    if (need_ > 0 && !continueOpen(p, n, i)) return start_;
    if (wholeUtf8_ != nullptr && n - i >= kVectorMinimum) {
        // The vector kernel takes whole characters; a character cut off by
        // the piece's end is left to the plain code, which carries it on.
        std::size_t end = n;
        for (std::size_t back = 1; back <= 3; ++back) {
            const unsigned char b = p[n - back];
            if ((b & 0xC0) == 0x80) continue;
            const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (length > back) end = n - back;
            break;
        }
        // On a fault the plain code goes over the piece again to place it.
        if (wholeUtf8_(p + i, end - i)) i = end;
    }
    return plainFeed(p, i, n, base);
}

std::optional<std::uint64_t> Utf8Validator::plainFeed(const unsigned char* p, std::size_t i, std::size_t n,
                                              std::uint64_t base) {
    while (i < n) {
        if (p[i] < 0x80) {
            // Runs of ASCII go eight bytes at a time.
            ++i;
            std::uint64_t word;
            while (i + 8 <= n) {
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080u) break;
                i += 8;
            }
            continue;
        }
        const unsigned lead = p[i];
        unsigned need = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (lead < 0xC2) {
            return base + i;  // a stray continuation byte, or an overlong form
        } else if (lead < 0xE0) {
            need = 1;
        } else if (lead < 0xF0) {
            need = 2;
            if (lead == 0xE0) lo = 0xA0;  // overlong
            if (lead == 0xED) hi = 0x9F;  // surrogates
        } else if (lead < 0xF5) {
            need = 3;
            if (lead == 0xF0) lo = 0x90;  // overlong
            if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return base + i;
        }
        if (i + need < n) {
            // The whole character lies in this piece: the common case.
            if (p[i + 1] < lo || p[i + 1] > hi) return base + i;
            for (unsigned k = 2; k <= need; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) return base + i;
            }
            i += need + 1;
            continue;
        }
        start_ = base + i;
        need_ = need;
        lo_ = lo;
        hi_ = hi;
        ++i;
        if (!continueOpen(p, n, i)) return start_;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Utf8Validator::finish() const {
    if (need_ > 0) return start_;
    return std::nullopt;
}

bool Utf8Validator::continueOpen(const unsigned char* p, std::size_t n, std::size_t& i) {
    while (need_ > 0 && i < n) {
        if (p[i] < lo_ || p[i] > hi_) return false;
        lo_ = 0x80;
        hi_ = 0xBF;
        --need_;
        ++i;
    }
    return true;
}

}  // namespace prelivo
