// The streaming joiner cut into arbitrary chunks. The input's first bytes
// choose the encoding, the line-break mode and the chunk sizes; the rest is
// the text. Code page 936 and UTF-16 are checked against the reference;
// UTF-8 (defined for valid text only) against the same bytes joined whole
// by the plain kernel. Every kernel is run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "each_kernel.hpp"
#include "in_chunks.hpp"
#include "line_joiner.hpp"
#include "reference_join.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const unsigned form = data[0] % 3;
    // The top two bits: kept breaks as LF, and bare CR and LF ending lines.
    constexpr prelivo::LineBreak MODES[] = {prelivo::LineBreak::crlf, prelivo::LineBreak::any, prelivo::LineBreak::lf,
                                            prelivo::LineBreak::anyToLf};
    const auto lb = MODES[data[0] >> 6];
    // Chunk sizes from 0 to 255 units, or up to 64 Ki units when the high
    // bit is set, so that the block loop meets every hand-over.
    std::vector<std::size_t> cuts;
    for (int k = 1; k < 4; ++k) cuts.push_back(data[k] & 0x80 ? std::size_t(data[k] & 0x7F) << 9 : data[k]);
    if (cuts[0] + cuts[1] + cuts[2] == 0) cuts[0] = 1;
    data += 4;
    size -= 4;

    if (form == 0) {
        const std::string_view text(reinterpret_cast<const char*>(data), size);
        const auto expected = prelivo::reference::joinGbk(text, lb);
        prelivo::fuzz::forEachKernel([&] {
            if (prelivo::fuzz::joinInChunks(prelivo::LineJoiner<prelivo::Gbk>(lb), text, cuts) != expected) std::abort();
        });
    } else if (form == 1) {
        std::u16string text(size / 2, u'\0');
        if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
        const auto expected = prelivo::reference::joinUtf16(text, lb);
        prelivo::fuzz::forEachKernel([&] {
            if (prelivo::fuzz::joinInChunks(prelivo::LineJoiner<prelivo::Utf16>(lb), text, cuts) != expected) std::abort();
        });
    } else {
        const std::string_view text(reinterpret_cast<const char*>(data), size);
        prelivo::detail::setActiveKernel(prelivo::detail::plainKernel());
        prelivo::LineJoiner<prelivo::Utf8> whole(lb);
        std::string expected;
        whole.feed(text, expected);
        whole.finish(expected);
        prelivo::fuzz::forEachKernel([&] {
            if (prelivo::fuzz::joinInChunks(prelivo::LineJoiner<prelivo::Utf8>(lb), text, cuts) != expected) std::abort();
        });
    }
    return 0;
}
