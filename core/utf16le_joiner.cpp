#include "utf16le_joiner.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace prelivo {
namespace {

// The joined units go out low byte first, whatever the machine's order.
char* asLittleEndian(char16_t* from, char16_t* to) noexcept {
    if constexpr (std::endian::native != std::endian::little) {
        for (char16_t* u = from; u != to; ++u) *u = static_cast<char16_t>(*u >> 8 | *u << 8);
    }
    return reinterpret_cast<char*>(to);
}

}  // namespace

char* Utf16LeJoiner::feed(std::string_view piece, char* out) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    std::size_t n = piece.size();
    // The caller's buffers hold char16_t objects; bytes are how the system
    // reads and writes them.
    auto* const start = reinterpret_cast<char16_t*>(out);
    char16_t* o = start;
    if (haveOdd_ && n > 0) {
        const char16_t u = static_cast<char16_t>(oddByte_ | p[0] << 8);
        o = joiner_.feed(std::u16string_view(&u, 1), o);
        haveOdd_ = false;
        ++p;
        --n;
    }
    o = feedUnits(p, n / 2, o);
    if (n % 2 != 0) {
        haveOdd_ = true;
        oddByte_ = p[n - 1];
    }
    return asLittleEndian(start, o);
}

char16_t* Utf16LeJoiner::feedUnits(const unsigned char* p, std::size_t count, char16_t* out) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        if (reinterpret_cast<std::uintptr_t>(p) % alignof(char16_t) == 0) {
            return joiner_.feed(std::u16string_view(reinterpret_cast<const char16_t*>(p), count), out);
        }
    }
    // Off a unit boundary (after a read of an odd length) or on a
    // big-endian machine: through a small buffer.
    char16_t units[512];
    for (std::size_t done = 0; done < count;) {
        const std::size_t k = std::min(count - done, std::size(units));
        for (std::size_t j = 0; j < k; ++j) {
            units[j] = static_cast<char16_t>(p[2 * (done + j)] | p[2 * (done + j) + 1] << 8);
        }
        out = joiner_.feed(std::u16string_view(units, k), out);
        done += k;
    }
    return out;
}

char* Utf16LeJoiner::finish(char* out) noexcept {
    haveOdd_ = false;
    auto* const start = reinterpret_cast<char16_t*>(out);
    return asLittleEndian(start, joiner_.finish(start));
}

}  // namespace prelivo
