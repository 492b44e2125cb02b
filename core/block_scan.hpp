// Bit masks over blocks of 64 code units, the raw material of the fast
// join: which units are CR, which are LF, and (for code page 936) which
// bytes are 0x80 or above. The plain versions here are the ones every
// kernel must match (kernels.hpp). Internal to the core.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace prelivo::detail {

inline constexpr std::size_t BLOCK = 64;

struct BlockMasks {
    std::uint64_t high = 0;  // bytes of 0x80 or above (code page 936 only)
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
};

inline unsigned lowestBit(std::uint64_t x) noexcept { return static_cast<unsigned>(std::countr_zero(x)); }

template <class Unit>
inline BlockMasks scanBlock(const Unit* p) noexcept {
    BlockMasks m;
    for (std::size_t k = 0; k < BLOCK; ++k) {
        const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(p[k]));
        if (sizeof(Unit) == 1 && u >= 0x80) m.high |= std::uint64_t{1} << k;
        if (u == '\r') m.cr |= std::uint64_t{1} << k;
        if (u == '\n') m.lf |= std::uint64_t{1} << k;
    }
    return m;
}

// The trail bytes of a block of code page 936 text: a byte of 0x80 or above
// that starts a character takes the next byte, so a byte is a trail when an
// odd run of such bytes, counted from a character start, stands before it.
// carry is 1 when the block's first byte is a trail and is set for the next
// block. This is the odd-backslash-run computation of SIMD JSON parsers:
// the subtraction runs a borrow through each run of high bytes and so
// marks every second position from the run's start.
inline std::uint64_t trailBits(std::uint64_t high, std::uint64_t& carry) noexcept {
    constexpr std::uint64_t ODD_BITS = 0xAAAAAAAAAAAAAAAAull;
    const std::uint64_t potentialLead = high & ~carry;
    const std::uint64_t maybeTrail = potentialLead << 1;
    const std::uint64_t leadAndTerminal = ((maybeTrail | ODD_BITS) - potentialLead) ^ ODD_BITS;
    const std::uint64_t trail = leadAndTerminal ^ (high | carry);
    const std::uint64_t lead = leadAndTerminal & high;
    carry = lead >> 63;
    return trail;
}

}  // namespace prelivo::detail
