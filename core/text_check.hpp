// The look that a filter takes at a whole text before it writes any of it:
// is the text valid in its encoding, is it text at all (a NUL is never
// part of text that a person copied, so one means binary input), and does
// a CR LF pair end a line somewhere (which decides the line break when the
// user leaves it open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "utf8_validate.hpp"

namespace prelivo {

// The byte forms that the text engine reads from files and pipes.
enum class ByteEncoding {
    utf8,
    gbk,      // code page 936 bytes: a byte of 0x80 or above takes the byte after it
    utf16le,  // UTF-16 code units, low byte first
};

struct TextFault {
    enum class Kind {
        invalidUtf8,  // a sequence that is not UTF-8 starts at offset
        cutUtf8,      // the text ends inside the character that starts at offset
        nul,          // a NUL (byte, or UTF-16 unit) at offset
        oddUtf16,     // the text's last byte, at offset, is half a code unit
    };
    Kind kind;
    std::uint64_t offset;  // from the text's first byte
};

// Fed a text in pieces of any size, in order; a character or a CR LF pair
// may straddle two pieces.
class TextCheck {
public:
    TextCheck(ByteEncoding encoding, bool lookForCrLf) noexcept : encoding_(encoding), looking_(lookForCrLf) {}

    // Returns false at the first fault (fault() says which); then the check
    // is over and is fed no more.
    bool feed(std::string_view piece);
    // At the text's end. Returns false on a fault.
    bool finish();

    const std::optional<TextFault>& fault() const noexcept { return fault_; }
    // Whether a CR LF pair ends a line, in the text fed so far (only when
    // asked to look for one).
    bool foundCrLf() const noexcept { return found_; }
    std::uint64_t size() const noexcept { return size_; }

private:
    bool fail(TextFault::Kind kind, std::uint64_t offset) {
        fault_ = TextFault{kind, offset};
        return false;
    }
    void findCrLfUtf8(const unsigned char* p, std::size_t n);
    void findCrLfGbk(const unsigned char* p, std::size_t n);
    bool feedUtf16(const unsigned char* p, std::size_t n);
    bool unit(unsigned u, std::uint64_t offset);

    ByteEncoding encoding_;
    bool looking_;
    bool found_ = false;
    std::optional<TextFault> fault_;
    std::uint64_t size_ = 0;
    Utf8Validator utf8_;
    bool pendingCr_ = false;       // the text so far ends in a CR that starts a character
    std::uint64_t trailCarry_ = 0; // code page 936: the next byte is a trail byte
    bool haveOdd_ = false;         // UTF-16LE: the text so far ends in half a unit
    unsigned char oddByte_ = 0;
};

}  // namespace prelivo
