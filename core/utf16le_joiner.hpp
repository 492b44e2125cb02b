// The streaming UTF-16 joiner over UTF-16LE bytes, as files and pipes hold
// them. On a little-endian machine the bytes are joined where they lie:
// nothing is copied on the way in, and the joined units are the output's
// bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "line_joiner.hpp"

namespace prelivo {

// UTF-16LE bytes, in pieces of any length, as whole code units: a unit may
// straddle two pieces, and its first byte is held until the next one.
class Utf16LeUnits {
public:
    // Hands the piece's whole units, in order, to take as one or more
    // views. On a little-endian machine an aligned piece is handed over
    // where it lies; off a unit boundary (after a read of an odd length)
    // or on a big-endian machine the units go through a small buffer.
    template <class Take>
    void feed(std::string_view piece, Take&& take) {
        const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
        std::size_t n = piece.size();
        if (haveOdd_ && n > 0) {
            const char16_t u = static_cast<char16_t>(oddByte_ | p[0] << 8);
            take(std::u16string_view(&u, 1));
            haveOdd_ = false;
            ++p;
            --n;
        }
        const std::size_t count = n / 2;
        if (std::endian::native == std::endian::little &&
            reinterpret_cast<std::uintptr_t>(p) % alignof(char16_t) == 0) {
            if (count > 0) take(std::u16string_view(reinterpret_cast<const char16_t*>(p), count));
        } else {
            char16_t units[512];
            for (std::size_t done = 0; done < count;) {
                const std::size_t k = std::min(count - done, std::size(units));
                for (std::size_t j = 0; j < k; ++j) {
                    units[j] = static_cast<char16_t>(p[2 * (done + j)] | p[2 * (done + j) + 1] << 8);
                }
                take(std::u16string_view(units, k));
                done += k;
            }
        }
        if (n % 2 != 0) {
            haveOdd_ = true;
            oddByte_ = p[n - 1];
        }
    }

    // Ends the text: a half unit still held is dropped, since a text of
    // whole units has none.
    void finish() noexcept { haveOdd_ = false; }

private:
    bool haveOdd_ = false;
    unsigned char oddByte_ = 0;
};

class Utf16LeJoiner {
public:
    explicit Utf16LeJoiner(LineBreak lineBreak = LineBreak::crlf) noexcept : joiner_(lineBreak) {}

    // The room, in bytes, that feed needs at out for a piece of n bytes.
    static constexpr std::size_t maxOutput(std::size_t n) noexcept {
        return 2 * LineJoiner<Utf16>::maxOutput(n / 2 + 1);
    }
    static constexpr std::size_t FINISH_OUTPUT = 2 * LineJoiner<Utf16>::FINISH_OUTPUT;

    // Joins a piece of any length (a unit may straddle two pieces) into
    // out, which is aligned for char16_t and has room for maxOutput(n)
    // bytes; returns the end of what was written. The piece is read in
    // place when it is aligned for char16_t too and no half unit is held.
    char* feed(std::string_view piece, char* out) noexcept;
    // Ends the text: a half unit still held is dropped, since a text of
    // whole units has none.
    char* finish(char* out) noexcept;

private:
    LineJoiner<Utf16> joiner_;
    Utf16LeUnits units_;
};

}  // namespace prelivo
