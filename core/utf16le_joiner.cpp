#include "utf16le_joiner.hpp"

#include <bit>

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
    // The caller's buffers hold char16_t objects; bytes are how the system
    // reads and writes them.
    auto* const start = reinterpret_cast<char16_t*>(out);
    char16_t* o = start;
    units_.feed(piece, [&](std::u16string_view units) { o = joiner_.feed(units, o); });
    return asLittleEndian(start, o);
}

char* Utf16LeJoiner::finish(char* out) noexcept {
    units_.finish();
    auto* const start = reinterpret_cast<char16_t*>(out);
    return asLittleEndian(start, joiner_.finish(start));
}

}  // namespace prelivo
