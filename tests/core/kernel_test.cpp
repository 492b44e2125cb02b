// The kernel list and its choice, and each kernel that this processor runs
// against the plain one. The other core tests run once per kernel, forced
// through PRELIVO_KERNEL (see cmake/PrelivoTesting.cmake).
#include "kernels.hpp"

#include <gtest/gtest.h>

#include "line_joiner.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "random_text.hpp"
#include "reference_join.hpp"
#include "text.hpp"

namespace prelivo {
namespace {

using detail::Kernel;

// Checks, before any test, that the kernel PRELIVO_KERNEL asks for is the
// one in use: a name that is no kernel of this build fails every test, one
// that this processor cannot run skips them.
class RequestedKernel : public ::testing::Environment {
public:
    void SetUp() override {
        const char* requested = std::getenv("PRELIVO_KERNEL");
        if (requested == nullptr) return;
        const Kernel* named = nullptr;
        for (const Kernel* kernel : detail::kernels()) {
            if (kernel->name == requested) named = kernel;
        }
        ASSERT_NE(named, nullptr) << "PRELIVO_KERNEL=" << requested << " names no kernel of this build";
        if (!named->runsHere()) GTEST_SKIP() << "this processor cannot run the " << requested << " kernel";
        ASSERT_EQ(detail::activeKernel().name, requested);
    }
};

[[maybe_unused]] const auto* const REQUESTED_KERNEL = ::testing::AddGlobalTestEnvironment(new RequestedKernel);

std::vector<const Kernel*> runnableKernels() {
    std::vector<const Kernel*> runnable;
    for (const Kernel* kernel : detail::kernels()) {
        if (kernel->runsHere()) runnable.push_back(kernel);
    }
    return runnable;
}

// Puts a kernel in use for one scope.
class UsingKernel {
public:
    explicit UsingKernel(const Kernel& kernel) : previous_(detail::activeKernel()) { detail::setActiveKernel(kernel); }
    ~UsingKernel() { detail::setActiveKernel(previous_); }
    UsingKernel(const UsingKernel&) = delete;
    UsingKernel& operator=(const UsingKernel&) = delete;

private:
    const Kernel& previous_;
};

TEST(KernelChoice, BestThatRunsUnlessAnotherIsNamed) {
    const auto runnable = runnableKernels();
    ASSERT_FALSE(runnable.empty());
    EXPECT_EQ(detail::kernels().front()->name, "plain");
    const Kernel& best = detail::chooseKernel("");
    EXPECT_EQ(&best, runnable.back()) << "the list goes from plainest to best";
    for (const Kernel* kernel : runnable) EXPECT_EQ(&detail::chooseKernel(kernel->name), kernel) << kernel->name;
    EXPECT_EQ(&detail::chooseKernel("avx9000"), &best);
    for (const Kernel* kernel : detail::kernels()) {
        if (!kernel->runsHere()) {
            EXPECT_EQ(&detail::chooseKernel(kernel->name), &best) << kernel->name;
        }
    }
#if defined(__x86_64__) || defined(_M_X64)
    // Every 64-bit x86 processor has SSE2, so the SSE2 kernel is tested on
    // every such machine.
    EXPECT_NE(std::find_if(runnable.begin(), runnable.end(), [](const Kernel* k) { return k->name == "sse2"; }),
              runnable.end());
#endif
}

TEST(Kernels, ScanBlocksAsThePlainLoopDoes) {
    std::mt19937 rng(17);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        while (bytes.size() < 64) bytes += testing::randomBytes(rng, 64);
        bytes.resize(64);
        std::u16string units;
        for (const char c : bytes) {
            // CR and LF, and units whose low or high byte is one.
            const auto b = static_cast<unsigned char>(c);
            units += static_cast<char16_t>(b == '\r' || b == '\n' ? b : (rng() & 1) ? b << 8 | '\r' : b * 0x101u);
        }
        const auto expectedBytes = detail::scanBlock(bytes.data());
        const auto expectedUnits = detail::scanBlock(units.data());
        for (const Kernel* kernel : runnableKernels()) {
            const auto m = kernel->scanBytes(bytes.data());
            ASSERT_EQ(m.high, expectedBytes.high) << kernel->name;
            ASSERT_EQ(m.cr, expectedBytes.cr) << kernel->name;
            ASSERT_EQ(m.lf, expectedBytes.lf) << kernel->name;
            const auto w = kernel->scanUnits(units.data());
            ASSERT_EQ(w.cr, expectedUnits.cr) << kernel->name;
            ASSERT_EQ(w.lf, expectedUnits.lf) << kernel->name;
        }
    }
}

TEST(Kernels, EachJoinsLongTextsAsTheReference) {
    std::mt19937 rng(23);
    for (int i = 0; i < 200; ++i) {
        const auto gbk = testing::randomBytes(rng, 3000);
        const std::u16string wide = testing::widen(gbk);
        for (const Kernel* kernel : runnableKernels()) {
            const UsingKernel use(*kernel);
            for (const auto lb : reference::ALL_LINE_BREAKS) {
                ASSERT_EQ(joinBrokenLines(gbk, lb), reference::joinGbk(gbk, lb))
                    << kernel->name << " " << reference::name(lb);
                ASSERT_EQ(joinBrokenLines(wide, lb), reference::joinUtf16(wide, lb))
                    << kernel->name << " " << reference::name(lb);
            }
        }
    }
}

// Every code unit once as the last of a line, at every place in a block:
// the vector kernels find UTF-16 marks by tables of their own, which must
// know exactly the 25 marks.
TEST(Kernels, EachKnowsEveryUtf16MarkAndNoOtherUnit) {
    std::u16string wide;
    for (unsigned u = 0; u < 0x10000; ++u) {
        wide.append(u % 7, u'x');
        wide += static_cast<char16_t>(u);
        wide += u"\r\n";
    }
    for (const auto lb : reference::ALL_LINE_BREAKS) {
        const std::u16string expected = reference::joinUtf16(wide, lb);
        for (const Kernel* kernel : runnableKernels()) {
            const UsingKernel use(*kernel);
            ASSERT_EQ(joinBrokenLines(wide, lb), expected) << kernel->name << " " << reference::name(lb);
        }
    }
}

std::string joinUtf8(std::string_view text, LineBreak lb) {
    LineJoiner<Utf8> joiner(lb);
    std::string out;
    joiner.feed(text, out);
    joiner.finish(out);
    return out;
}

// UTF-8 is joined as valid text, but any bytes give the same result with
// every kernel: an overlong or cut sequence is no mark, even where its
// bits spell one.
TEST(Kernels, AgreeOnAnyBytesAsUtf8) {
    std::mt19937 rng(29);
    std::string overlong;
    while (overlong.size() < 1000) overlong += "ab\xE0\x80\xBF\r\n\xE3\x80\x82\r\n\x80\x82\r\n";  // "?" "。"
    std::vector<std::string> texts{overlong};
    for (int i = 0; i < 200; ++i) texts.push_back(testing::randomBytes(rng, 3000));
    for (const auto& text : texts) {
        for (const auto lb : reference::ALL_LINE_BREAKS) {
            const UsingKernel plain(detail::plainKernel());
            const std::string expected = joinUtf8(text, lb);
            for (const Kernel* kernel : runnableKernels()) {
                const UsingKernel use(*kernel);
                ASSERT_EQ(joinUtf8(text, lb), expected) << kernel->name << " " << reference::name(lb);
            }
        }
    }
    const UsingKernel plain(detail::plainKernel());
    EXPECT_EQ(joinUtf8("ab\xE0\x80\xBF\r\nc\xE3\x80\x82\r\nd", LineBreak::crlf),
              "ab\xE0\x80\xBF" "c\xE3\x80\x82\r\nd");
}

}  // namespace
}  // namespace prelivo
