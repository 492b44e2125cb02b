// Any bytes as code page 936 text: the fast join, whole, must give the
// reference's result in every line-break mode, with every kernel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "each_kernel.hpp"
#include "line_joiner.hpp"
#include "reference_join.hpp"
#include "text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto lb : prelivo::reference::ALL_LINE_BREAKS) {
        const auto expected = prelivo::reference::joinGbk(text, lb);
        prelivo::fuzz::forEachKernel([&] {
            if (prelivo::joinBrokenLines(text, lb) != expected) std::abort();
        });
    }
    return 0;
}
