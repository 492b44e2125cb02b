// The plain kernel: the block loop on masks made one unit at a time. Runs
// everywhere, and is the one that the others must agree with.
#include <cstring>

#include "block_scan.hpp"
#include "join_kernel.hpp"
#include "kernels.hpp"

namespace prelivo::detail {
namespace {

struct PlainIsa {
    template <class Unit>
    static BlockMasks scan(const Unit* p) noexcept {
        return scanBlock(p);
    }
    template <class Unit>
    static Unit* writeKept(const Unit* src, std::uint64_t drop, Unit* out) noexcept {
        return compressBlock(src, drop, out,
                             [](const Unit* s, Unit* d) { std::memcpy(d, s, BLOCK * sizeof(Unit)); });
    }
};

bool always() noexcept { return true; }

}  // namespace

const Kernel& plainKernel() noexcept {
    static constexpr Kernel kernel = makeKernel<PlainIsa>("plain", always);
    return kernel;
}

}  // namespace prelivo::detail
