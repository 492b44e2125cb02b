// Paragraph mode cut into arbitrary chunks. The input's first bytes choose
// the text form, how kept breaks are written and the chunk sizes; the rest
// is the text. Every chunking must give the whole text's result, and
// nothing but line ends and blanks may go missing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "each_kernel.hpp"
#include "in_chunks.hpp"
#include "paragraph_joiner.hpp"

namespace {

// The units other than line ends and ASCII blanks, in order.
template <class String>
String solid(const String& s) {
    String out;
    for (const auto u : s) {
        if (u != '\r' && u != '\n' && u != '\f' && u != ' ' && u != '\t') out += u;
    }
    return out;
}

template <class Encoding>
void check(std::basic_string_view<typename Encoding::Unit> text, prelivo::KeptBreak kept,
           const std::vector<std::size_t>& cuts) {
    const auto whole = prelivo::joinParagraphs<Encoding>(text, kept);
    if (prelivo::fuzz::joinInChunks(prelivo::ParagraphJoiner<Encoding>(kept), text, cuts) != whole) std::abort();
    // Blanks beside space and tab: NBSP and U+3000 (A1 A1 in GBK, two and
    // three bytes in UTF-8). Without them, nothing but line ends, spaces
    // and tabs may change.
    const std::basic_string<typename Encoding::Unit> all(text);
    bool multiUnitBlanks = false;
    for (const auto u : all) {
        const auto v = static_cast<std::uint32_t>(u) & (sizeof u == 1 ? 0xFF : 0xFFFF);
        multiUnitBlanks = multiUnitBlanks || v == 0xA1 || v == 0xA0 || v == 0xE3 || v == 0xC2 || v == 0x3000;
    }
    if (!multiUnitBlanks && solid(whole) != solid(all)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const unsigned form = data[0] % 3;
    const auto kept = data[0] & 0x80 ? prelivo::KeptBreak::crlf : prelivo::KeptBreak::lf;
    // Chunk sizes from 0 to 255 units, or up to 64 Ki units when the high
    // bit is set, so that long lines are held and written out as they go.
    std::vector<std::size_t> cuts;
    for (int k = 1; k < 4; ++k) cuts.push_back(data[k] & 0x80 ? std::size_t(data[k] & 0x7F) << 9 : data[k]);
    if (cuts[0] + cuts[1] + cuts[2] == 0) cuts[0] = 1;
    data += 4;
    size -= 4;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::u16string text(form == 2 ? size / 2 : 0, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    // Each kernel: the plain one makes the joiner scan without vectors.
    prelivo::fuzz::forEachKernel([&] {
        if (form == 0) {
            check<prelivo::Gbk>(bytes, kept, cuts);
        } else if (form == 1) {
            check<prelivo::Utf8>(bytes, kept, cuts);
        } else {
            check<prelivo::Utf16>(text, kept, cuts);
        }
    });
    return 0;
}
