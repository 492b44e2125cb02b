// The UTF-8 validator, with every kernel, in pieces that the first byte
// chooses, against the validity written out from the definition.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "each_kernel.hpp"
#include "reference_utf8.hpp"
#include "utf8_validate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] & 0x80 ? std::size_t(data[0] & 0x7F) * 37 + 1 : data[0] + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::uint64_t expected = prelivo::reference::referenceFault(text);
    prelivo::fuzz::forEachKernel([&] {
        prelivo::Utf8Validator validator;
        std::uint64_t fault = prelivo::reference::NO_FAULT;
        for (std::size_t i = 0; i < text.size() && fault == prelivo::reference::NO_FAULT; i += piece) {
            fault = validator.feed(text.substr(i, piece)).value_or(prelivo::reference::NO_FAULT);
        }
        if (fault == prelivo::reference::NO_FAULT) fault = validator.finish().value_or(prelivo::reference::NO_FAULT);
        if (fault != expected) std::abort();
    });
    return 0;
}
