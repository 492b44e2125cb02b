// Strict UTF-8 validation: no overlong forms, no surrogates, nothing above
// U+10FFFF. The bulk runs in the active kernel's vector code where it has
// some (kernels.hpp); the exact place of a fault comes from plain code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace prelivo {

// Validates a text fed in pieces of any size; a character may straddle two
// pieces. Offsets count from the text's first byte.
class Utf8Validator {
public:
    Utf8Validator() noexcept;

    // Where the first sequence that is not UTF-8 starts, or nothing. After
    // a fault the validator is not fed again.
    std::optional<std::uint64_t> feed(std::string_view piece);
    // At the text's end: where a character cut off by it starts, or nothing.
    std::optional<std::uint64_t> finish() const;

private:
    std::optional<std::uint64_t> plainFeed(const unsigned char* p, std::size_t i, std::size_t n, std::uint64_t base);
    bool continueOpen(const unsigned char* p, std::size_t n, std::size_t& i);

    bool (*wholeUtf8_)(const unsigned char*, std::size_t) noexcept;
    std::uint64_t offset_ = 0;  // bytes before the current piece
    unsigned need_ = 0;         // continuation bytes still owed
    unsigned char lo_ = 0x80;   // the range of the next one
    unsigned char hi_ = 0xBF;
    std::uint64_t start_ = 0;   // where the open character starts
};

}  // namespace prelivo
