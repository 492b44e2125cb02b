// Text as code points, to and from UTF-16, for the tests and tools that
// write their cases as UTF-32 (every form is made from it).
#pragma once

#include <string>
#include <string_view>

namespace prelivo::testing {

inline std::u16string toUtf16(std::u32string_view t) {
    std::u16string out;
    for (const char32_t c : t) {
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

inline std::u32string toUtf32(std::u16string_view t) {
    std::u32string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] >= 0xD800 && t[i] < 0xDC00 && i + 1 < t.size()) {
            out += static_cast<char32_t>(0x10000 + ((t[i] - 0xD800) << 10) + (t[i + 1] - 0xDC00));
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

}  // namespace prelivo::testing
