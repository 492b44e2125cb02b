// Join throughput of each kernel beside memcpy of the same buffer, measured
// in one run, with the ratios printed at the end. Every joiner writes into an output
// buffer that is reused between iterations, as memcpy's destination is, so
// the ratios compare the work and not the page faults of a fresh buffer;
// the allocating joinBrokenLines is shown as well.
//
// The targets are judged on paired passes: memcpy and the join alternating,
// the best of each. On a shared machine the speed of both swings from one
// minute to the next, and the benchmarks above run minutes apart, so the
// ratio of their medians swings as much (0.30 to 0.55 for the same build).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "kernels.hpp"
#include "line_joiner.hpp"
#include "paragraph_joiner.hpp"
#include "reference_join.hpp"
#include "text.hpp"

namespace prelivo::bench {
namespace {

constexpr std::size_t kCorpusMiB = 64;
constexpr std::size_t kChunk = 64u << 10;

// PRELIVO_BENCH_MIB=1 makes a corpus that stays in the caches, to see the
// kernels' own work apart from the memory's speed.
std::size_t corpusBytes() {
    const char* mib = std::getenv("PRELIVO_BENCH_MIB");
    const long n = mib != nullptr ? std::atol(mib) : 0;
    return (n > 0 ? static_cast<std::size_t>(n) : kCorpusMiB) << 20;
}

const Corpus& corpus() {
    static const Corpus c = makeCorpus(corpusBytes());
    return c;
}

template <class S>
std::size_t bytesOf(const S& s) {
    return s.size() * sizeof(typename S::value_type);
}

// One pass of a piece of work over the whole corpus of one form, into
// buffers of its own, made once.
using Pass = std::function<void()>;

template <class S>
Pass memcpyPass(const S& src) {
    auto dst = std::make_shared<S>(src.size(), typename S::value_type{});
    return [&src, dst] {
        std::memcpy(dst->data(), src.data(), bytesOf(src));
        benchmark::DoNotOptimize(dst->data());
        benchmark::ClobberMemory();
    };
}

template <class Encoding, class S>
Pass joinPass(const S& src) {
    using Joiner = LineJoiner<Encoding>;
    auto out = std::make_shared<S>(Joiner::maxOutput(src.size()) + Joiner::FINISH_OUTPUT, typename S::value_type{});
    return [&src, out] {
        Joiner joiner;
        joiner.finish(joiner.feed(src, out->data()));
        benchmark::DoNotOptimize(out->data());
        benchmark::ClobberMemory();
    };
}

// Paragraph mode, the whole text into a reused buffer.
template <class Encoding, class S>
Pass paragraphPass(const S& src) {
    auto out = std::make_shared<S>(
        ParagraphJoiner<Encoding>().maxOutput(src.size()) + ParagraphJoiner<Encoding>().maxFinishOutput(),
        typename S::value_type{});
    return [&src, out] {
        ParagraphJoiner<Encoding> joiner;
        joiner.finish(joiner.feed(src, out->data()));
        benchmark::DoNotOptimize(out->data());
        benchmark::ClobberMemory();
    };
}

void timePass(benchmark::State& state, const Pass& pass, std::size_t bytes) {
    for (auto _ : state) pass();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The best time of a pass of each, memcpy and work, run alternately, in
// seconds; after one pass of each that is not timed (the pages of the
// buffers, the joiners' tables).
std::pair<double, double> alternate(const Pass& copy, const Pass& work, int passes) {
    using Clock = std::chrono::steady_clock;
    copy();
    work();
    double bestCopy = 1e30;
    double bestWork = 1e30;
    for (int k = 0; k < passes; ++k) {
        const auto t0 = Clock::now();
        copy();
        const auto t1 = Clock::now();
        work();
        const auto t2 = Clock::now();
        bestCopy = std::min(bestCopy, std::chrono::duration<double>(t1 - t0).count());
        bestWork = std::min(bestWork, std::chrono::duration<double>(t2 - t1).count());
    }
    return {bestCopy, bestWork};
}

template <class Encoding, class S>
void joinChunked(benchmark::State& state, const S& src) {
    using View = std::basic_string_view<typename S::value_type>;
    using Joiner = LineJoiner<Encoding>;
    const std::size_t units = kChunk / sizeof(typename S::value_type);
    S out(Joiner::maxOutput(src.size()) + Joiner::FINISH_OUTPUT, typename S::value_type{});
    for (auto _ : state) {
        Joiner joiner;
        auto* o = out.data();
        for (std::size_t pos = 0; pos < src.size(); pos += units) o = joiner.feed(View(src).substr(pos, units), o);
        joiner.finish(o);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size() * sizeof(typename S::value_type)));
}

void joinAllocating(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(joinBrokenLines(std::string_view(corpus().gbk)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().gbk.size()));
}

// The plain way, as the tests' reference does it: a vector of lines, then
// appending.
void joinLineByLine(benchmark::State& state) {
    const std::string& src = corpus().gbk;
    for (auto _ : state) benchmark::DoNotOptimize(reference::joinGbk(src).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// Keeps each run's throughput for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytesPerSecond;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With --benchmark_repetitions the median stands for the runs.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) bytesPerSecond[run.run_name.str()] = it->second;
        }
    }
};

// --pairs=N (10 by default, 0 for none): the paired passes that judge the
// targets. Taken out of argv before the benchmark library reads it.
int takePairs(int& argc, char** argv) {
    int pairs = 10;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg.rfind("--pairs=", 0) == 0) {
            pairs = std::max(0, std::atoi(arg.c_str() + 8));
        } else {
            argv[kept++] = argv[k];
        }
    }
    argc = kept;
    return pairs;
}

}  // namespace
}  // namespace prelivo::bench

int main(int argc, char** argv) {
    using namespace prelivo;
    using namespace prelivo::bench;
    const int pairs = takePairs(argc, argv);
    const Corpus& c = corpus();
    std::printf("corpus: %zu bytes code page 936, %zu bytes UTF-16, %zu bytes UTF-8\n", c.gbk.size(),
                c.wide.size() * 2, c.utf8.size());

    // Each benchmark makes its pass, and so its buffers, when it runs.
    const auto add = [](const std::string& name, auto makePass, std::size_t bytes) {
        benchmark::RegisterBenchmark(name.c_str(), [makePass, bytes](benchmark::State& s) { timePass(s, makePass(), bytes); });
    };
    add("memcpy/gbk", [&] { return memcpyPass(c.gbk); }, bytesOf(c.gbk));
    add("memcpy/utf16", [&] { return memcpyPass(c.wide); }, bytesOf(c.wide));
    add("memcpy/utf8", [&] { return memcpyPass(c.utf8); }, bytesOf(c.utf8));
    std::vector<std::string> kernelNames;
    for (const detail::Kernel* kernel : detail::kernels()) {
        if (!kernel->runsHere()) {
            std::printf("kernel %s: not run, this processor lacks its instructions\n",
                        std::string(kernel->name).c_str());
            continue;
        }
        const std::string k(kernel->name);
        kernelNames.push_back(k);
        // Each benchmark puts its kernel in use first: they run one after
        // another, in the order registered.
        auto with = [kernel](auto run) {
            return [kernel, run](benchmark::State& s) {
                detail::setActiveKernel(*kernel);
                run(s);
            };
        };
        const auto addWith = [&](const std::string& name, auto run) {
            benchmark::RegisterBenchmark(name.c_str(), with(run));
        };
        addWith("join/" + k + "/gbk", [&](benchmark::State& s) { timePass(s, joinPass<Gbk>(c.gbk), bytesOf(c.gbk)); });
        addWith("join/" + k + "/utf16",
                [&](benchmark::State& s) { timePass(s, joinPass<Utf16>(c.wide), bytesOf(c.wide)); });
        addWith("join/" + k + "/utf8", [&](benchmark::State& s) { timePass(s, joinPass<Utf8>(c.utf8), bytesOf(c.utf8)); });
        addWith("stream64k/" + k + "/gbk", [&](benchmark::State& s) { joinChunked<Gbk>(s, c.gbk); });
        addWith("stream64k/" + k + "/utf16", [&](benchmark::State& s) { joinChunked<Utf16>(s, c.wide); });
        addWith("stream64k/" + k + "/utf8", [&](benchmark::State& s) { joinChunked<Utf8>(s, c.utf8); });
    }
    const detail::Kernel& best = detail::chooseKernel("");
    const auto useBest = [&best](auto run) {
        return [&best, run](benchmark::State& s) {
            detail::setActiveKernel(best);
            run(s);
        };
    };
    benchmark::RegisterBenchmark("paragraphs/gbk", useBest([&](benchmark::State& s) {
                                     timePass(s, paragraphPass<Gbk>(c.gbk), bytesOf(c.gbk));
                                 }));
    benchmark::RegisterBenchmark("paragraphs/utf16", useBest([&](benchmark::State& s) {
                                     timePass(s, paragraphPass<Utf16>(c.wide), bytesOf(c.wide));
                                 }));
    benchmark::RegisterBenchmark("paragraphs/utf8", useBest([&](benchmark::State& s) {
                                     timePass(s, paragraphPass<Utf8>(c.utf8), bytesOf(c.utf8));
                                 }));
    benchmark::RegisterBenchmark("joinBrokenLines/gbk/allocating", useBest(joinAllocating));
    benchmark::RegisterBenchmark("lineByLine/gbk", joinLineByLine);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& r = reporter.bytesPerSecond;
    const auto mibs = [](double bytesPerSecond) { return bytesPerSecond / (1 << 20); };
    auto ratio = [&r, &mibs](const std::string& what, const std::string& base) {
        if (!r.count(what) || !r.count(base)) return;
        std::printf("%-32s %8.0f MiB/s  / %-14s %8.0f MiB/s  = %6.2f\n", what.c_str(), mibs(r[what]), base.c_str(),
                    mibs(r[base]), r[what] / r[base]);
    };
    std::printf("\nratios of the runs above (the best kernel here: %s)\n", std::string(best.name).c_str());
    const char* const forms[] = {"gbk", "utf16", "utf8"};
    for (const char* form : forms) {
        for (const auto& k : kernelNames) ratio("join/" + k + "/" + form, std::string("memcpy/") + form);
    }
    for (const char* form : forms) {
        for (const auto& k : kernelNames) ratio("stream64k/" + k + "/" + form, std::string("memcpy/") + form);
    }
    for (const char* form : forms) ratio(std::string("paragraphs/") + form, std::string("memcpy/") + form);
    ratio("joinBrokenLines/gbk/allocating", "memcpy/gbk");
    const std::string bestGbk = "join/" + std::string(best.name) + "/gbk";
    if (r.count(bestGbk) && r.count("lineByLine/gbk")) {
        const double x = r[bestGbk] / r["lineByLine/gbk"];
        std::printf("%-32s is %.1f times the line-by-line join (target 10: %s)\n", bestGbk.c_str(), x,
                    x >= 10 ? "met" : "MISSED");
    }

    if (pairs == 0) return 0;
    // The targets hold for the best kernel that the processor runs.
    std::printf("\ntargets, on %d paired passes (memcpy and the join alternating, the best of each), kernel %s\n",
                pairs, std::string(best.name).c_str());
    detail::setActiveKernel(best);
    const auto judge = [pairs](const std::string& what, const Pass& copy, const Pass& work, std::size_t size,
                               double target) {
        const auto bytes = static_cast<double>(size);
        const auto [copySeconds, workSeconds] = alternate(copy, work, pairs);
        const double x = copySeconds / workSeconds;
        std::printf("%-18s %8.0f MiB/s  / memcpy %8.0f MiB/s  = %5.2f  (target %.2f: %s)\n", what.c_str(),
                    bytes / workSeconds / (1 << 20), bytes / copySeconds / (1 << 20), x, target,
                    x >= target ? "met" : "MISSED");
        std::fflush(stdout);
    };
    judge("join/gbk", memcpyPass(c.gbk), joinPass<Gbk>(c.gbk), bytesOf(c.gbk), 0.8);
    judge("join/utf16", memcpyPass(c.wide), joinPass<Utf16>(c.wide), bytesOf(c.wide), 0.8);
    judge("join/utf8", memcpyPass(c.utf8), joinPass<Utf8>(c.utf8), bytesOf(c.utf8), 0.7);
    judge("paragraphs/gbk", memcpyPass(c.gbk), paragraphPass<Gbk>(c.gbk), bytesOf(c.gbk), 0.5);
    judge("paragraphs/utf16", memcpyPass(c.wide), paragraphPass<Utf16>(c.wide), bytesOf(c.wide), 0.5);
    judge("paragraphs/utf8", memcpyPass(c.utf8), paragraphPass<Utf8>(c.utf8), bytesOf(c.utf8), 0.5);
    return 0;
}
