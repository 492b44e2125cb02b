// Runs a check once with each join kernel that this processor runs, so
// that every fuzz input reaches every kernel.
#pragma once

#include "kernels.hpp"

namespace prelivo::fuzz {

template <class Check>
void forEachKernel(Check check) {
    for (const detail::Kernel* kernel : detail::kernels()) {
        if (!kernel->runsHere()) continue;
        detail::setActiveKernel(*kernel);
        check();
    }
}

}  // namespace prelivo::fuzz
