// UTF-8 validity written out from the definition, one character at a time,
// for checking the fast validator.
#pragma once

#include <cstdint>
#include <string_view>

namespace prelivo::reference {

inline constexpr std::uint64_t NO_FAULT = UINT64_MAX;

// Where the first ill-formed sequence starts, or NO_FAULT.
inline std::uint64_t referenceFault(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            len = 1, cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1Fu;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0Fu;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07u;
        } else {
            return i;
        }
        if (i + len > s.size()) return i;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return i;
            cp = cp << 6 | (c & 0x3Fu);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return i;
        i += len;
    }
    return NO_FAULT;
}

}  // namespace prelivo::reference
