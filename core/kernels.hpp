// The builds of the join's block loop for each instruction set, and the
// choice between them. One list holds them all, plainest first; the best
// one that the processor runs is chosen once, on first use, unless the
// environment variable PRELIVO_KERNEL names another (plain, sse2, avx2,
// avx512). Tests and benchmarks run each of them in turn. Internal to the
// core; a kernel for another task (a validator, say) is one more entry in
// Kernel, built beside the join in each kernel's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "block_scan.hpp"
#include "line_joiner.hpp"

// Which kernels this build has. x86 has SSE2 (on 32-bit x86 too, where the
// build asks for SSE2 processors). The AVX kernels are built with GCC and
// clang for 64-bit x86 except on Windows, where GCC does not align the
// stack for 32- and 64-byte vectors.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define PRELIVO_KERNEL_SSE2 1
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define PRELIVO_KERNEL_AVX 1
#endif
#endif

namespace prelivo::detail {

// The fast loop over the middle of a chunk (join_kernel.hpp's blockRun).
template <class Encoding>
using BlockRun = std::size_t (*)(const typename Encoding::Unit* in, std::size_t i, std::size_t n,
                                 typename Encoding::Unit*& out, std::uint32_t& last, LineBreak lineBreak) noexcept;

struct Kernel {
    std::string_view name;           // as PRELIVO_KERNEL names it
    bool (*runsHere)() noexcept;     // whether this processor has the instructions
    BlockRun<Gbk> joinGbk;
    BlockRun<Utf8> joinUtf8;
    BlockRun<Utf16> joinUtf16;
    BlockMasks (*scanBytes)(const char*) noexcept;  // scanBlock, for the tests
    BlockMasks (*scanUnits)(const char16_t*) noexcept;
    // Whether n bytes are whole, valid UTF-8 characters (utf8_validate.hpp);
    // null where the plain validator does it all.
    bool (*wholeUtf8)(const unsigned char* p, std::size_t n) noexcept = nullptr;

    template <class Encoding>
    BlockRun<Encoding> join() const noexcept {
        if constexpr (std::is_same_v<Encoding, Gbk>) {
            return joinGbk;
        } else if constexpr (std::is_same_v<Encoding, Utf8>) {
            return joinUtf8;
        } else {
            return joinUtf16;
        }
    }
};

// Every kernel built in, plainest first.
std::span<const Kernel* const> kernels() noexcept;

// The kernel that requested names if it runs here; otherwise (no name, an
// unknown one, or one this processor cannot run) the best one that does.
const Kernel& chooseKernel(std::string_view requested) noexcept;

// The kernel in use: chooseKernel(PRELIVO_KERNEL), decided on first use.
const Kernel& activeKernel() noexcept;

// Puts another kernel in use, for tests and benchmarks that compare them.
// Not while another thread joins.
void setActiveKernel(const Kernel& kernel) noexcept;

// Each kernel's file.
const Kernel& plainKernel() noexcept;
#ifdef PRELIVO_KERNEL_SSE2
const Kernel& sse2Kernel() noexcept;
#endif
#ifdef PRELIVO_KERNEL_AVX
const Kernel& avx2Kernel() noexcept;
const Kernel& avx512Kernel() noexcept;
// The UTF-8 validator's vector loops, for the AVX2 and AVX-512 kernels.
bool wholeUtf8Avx2(const unsigned char* p, std::size_t n) noexcept;
bool wholeUtf8Avx512(const unsigned char* p, std::size_t n) noexcept;
#endif

}  // namespace prelivo::detail
