// The streaming UTF-16 joiner over UTF-16LE bytes, as files and pipes hold
// them. On a little-endian machine the bytes are joined where they lie:
// nothing is copied on the way in, and the joined units are the output's
// bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "line_joiner.hpp"

namespace prelivo {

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
    char16_t* feedUnits(const unsigned char* p, std::size_t count, char16_t* out) noexcept;

    LineJoiner<Utf16> joiner_;
    bool haveOdd_ = false;
    unsigned char oddByte_ = 0;
};

}  // namespace prelivo
