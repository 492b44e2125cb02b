// UTF-16 and UTF-8, both ways, for names and messages (Windows hands its
// command line and file names over in UTF-16). A lone surrogate, which
// Windows allows in file names, is carried as its own three-byte form, so
// that such a name survives the round trip.
#pragma once

#include <string>
#include <string_view>

namespace prelivo {

std::string utf16ToUtf8(std::u16string_view text);
// Bytes that are no UTF-8 (nor a lone surrogate's three-byte form) become
// U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace prelivo
