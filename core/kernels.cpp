#include "kernels.hpp"

#include <array>
#include <atomic>
#include <cstdlib>

namespace prelivo::detail {
namespace {

const std::array ALL = {
    &plainKernel(),
#ifdef PRELIVO_KERNEL_SSE2
    &sse2Kernel(),
#endif
#ifdef PRELIVO_KERNEL_AVX
    &avx2Kernel(),
    &avx512Kernel(),
#endif
};

// Null until the first join asks; every thread that asks first chooses
// the same.
std::atomic<const Kernel*> active{nullptr};

}  // namespace

std::span<const Kernel* const> kernels() noexcept { return ALL; }

const Kernel& chooseKernel(std::string_view requested) noexcept {
    for (const Kernel* kernel : ALL) {
        if (kernel->name == requested && kernel->runsHere()) return *kernel;
    }
    const Kernel* best = ALL.front();
    for (const Kernel* kernel : ALL) {
        if (kernel->runsHere()) best = kernel;
    }
    return *best;
}

const Kernel& activeKernel() noexcept {
    const Kernel* kernel = active.load(std::memory_order_acquire);
    if (kernel == nullptr) {
        const char* requested = std::getenv("PRELIVO_KERNEL");
        kernel = &chooseKernel(requested != nullptr ? requested : "");
        active.store(kernel, std::memory_order_release);
    }
    return *kernel;
}

void setActiveKernel(const Kernel& kernel) noexcept { active.store(&kernel, std::memory_order_release); }

}  // namespace prelivo::detail
