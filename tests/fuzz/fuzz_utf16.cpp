// Any bytes as UTF-16 code units (lone surrogates and all): the fast join
// must give the reference's result in every line-break mode, with every
// kernel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "each_kernel.hpp"
#include "line_joiner.hpp"
#include "reference_join.hpp"
#include "text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    for (const auto lb : prelivo::reference::ALL_LINE_BREAKS) {
        const auto expected = prelivo::reference::joinUtf16(text, lb);
        prelivo::fuzz::forEachKernel([&] {
            if (prelivo::joinBrokenLines(std::u16string_view(text), lb) != expected) std::abort();
        });
    }
    return 0;
}
