// Join throughput of each kernel beside memcpy of the same buffer, measured
// in one run, with the ratios printed at the end. Every joiner writes into an output
// buffer that is reused between iterations, as memcpy's destination is, so
// the ratios compare the work and not the page faults of a fresh buffer;
// the allocating joinBrokenLines is shown as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
void memcpyOf(benchmark::State& state, const S& src) {
    S dst(src.size(), typename S::value_type{});
    const std::size_t bytes = src.size() * sizeof(typename S::value_type);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class Encoding, class S>
void joinWhole(benchmark::State& state, const S& src) {
    using Joiner = LineJoiner<Encoding>;
    S out(Joiner::maxOutput(src.size()) + Joiner::FINISH_OUTPUT, typename S::value_type{});
    for (auto _ : state) {
        Joiner joiner;
        joiner.finish(joiner.feed(src, out.data()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size() * sizeof(typename S::value_type)));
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

// Paragraph mode, the whole text into a reused buffer.
template <class Encoding, class S>
void joinParagraphsWhole(benchmark::State& state, const S& src) {
    S out(ParagraphJoiner<Encoding>().maxOutput(src.size()) + ParagraphJoiner<Encoding>().maxFinishOutput(),
          typename S::value_type{});
    for (auto _ : state) {
        ParagraphJoiner<Encoding> joiner;
        joiner.finish(joiner.feed(src, out.data()));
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

}  // namespace
}  // namespace prelivo::bench

int main(int argc, char** argv) {
    using namespace prelivo;
    using namespace prelivo::bench;
    const Corpus& c = corpus();
    std::printf("corpus: %zu bytes code page 936, %zu bytes UTF-16, %zu bytes UTF-8\n", c.gbk.size(),
                c.wide.size() * 2, c.utf8.size());

    benchmark::RegisterBenchmark("memcpy/gbk", [&](benchmark::State& s) { memcpyOf(s, c.gbk); });
    benchmark::RegisterBenchmark("memcpy/utf16", [&](benchmark::State& s) { memcpyOf(s, c.wide); });
    benchmark::RegisterBenchmark("memcpy/utf8", [&](benchmark::State& s) { memcpyOf(s, c.utf8); });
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
        const auto add = [&](const std::string& name, auto run) {
            benchmark::RegisterBenchmark(name.c_str(), with(run));
        };
        add("join/" + k + "/gbk", [&](benchmark::State& s) { joinWhole<Gbk>(s, c.gbk); });
        add("join/" + k + "/utf16", [&](benchmark::State& s) { joinWhole<Utf16>(s, c.wide); });
        add("join/" + k + "/utf8", [&](benchmark::State& s) { joinWhole<Utf8>(s, c.utf8); });
        add("stream64k/" + k + "/gbk", [&](benchmark::State& s) { joinChunked<Gbk>(s, c.gbk); });
        add("stream64k/" + k + "/utf16", [&](benchmark::State& s) { joinChunked<Utf16>(s, c.wide); });
        add("stream64k/" + k + "/utf8", [&](benchmark::State& s) { joinChunked<Utf8>(s, c.utf8); });
    }
    const detail::Kernel& best = detail::chooseKernel("");
    const auto useBest = [&best](auto run) {
        return [&best, run](benchmark::State& s) {
            detail::setActiveKernel(best);
            run(s);
        };
    };
    benchmark::RegisterBenchmark("paragraphs/gbk", useBest([&](benchmark::State& s) { joinParagraphsWhole<Gbk>(s, c.gbk); }));
    benchmark::RegisterBenchmark("paragraphs/utf16",
                                 useBest([&](benchmark::State& s) { joinParagraphsWhole<Utf16>(s, c.wide); }));
    benchmark::RegisterBenchmark("paragraphs/utf8", useBest([&](benchmark::State& s) { joinParagraphsWhole<Utf8>(s, c.utf8); }));
    benchmark::RegisterBenchmark("joinBrokenLines/gbk/allocating", useBest(joinAllocating));
    benchmark::RegisterBenchmark("lineByLine/gbk", joinLineByLine);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& r = reporter.bytesPerSecond;
    auto ratio = [&r](const std::string& what, const std::string& base, double target) {
        if (!r.count(what) || !r.count(base)) return;
        const double x = r[what] / r[base];
        std::printf("%-32s %8.0f MiB/s  / %-14s %8.0f MiB/s  = %6.2f", what.c_str(), r[what] / (1 << 20),
                    base.c_str(), r[base] / (1 << 20), x);
        if (target > 0) std::printf("  (target %.2f: %s)", target, x >= target ? "met" : "MISSED");
        std::printf("\n");
    };
    // The targets hold for the best kernel that the processor runs; the
    // others are shown beside it.
    std::printf("\nratios (the best kernel here: %s)\n", std::string(best.name).c_str());
    const std::pair<const char*, double> forms[] = {{"gbk", 0.8}, {"utf16", 0.8}, {"utf8", 0.7}};
    for (const auto& [form, target] : forms) {
        for (const auto& k : kernelNames) {
            ratio("join/" + k + "/" + form, std::string("memcpy/") + form, k == best.name ? target : 0);
        }
    }
    for (const auto& [form, target] : forms) {
        for (const auto& k : kernelNames) ratio("stream64k/" + k + "/" + form, std::string("memcpy/") + form, 0);
    }
    for (const auto& [form, target] : forms) {
        static_cast<void>(target);
        ratio(std::string("paragraphs/") + form, std::string("memcpy/") + form, 0.5);
    }
    ratio("joinBrokenLines/gbk/allocating", "memcpy/gbk", 0);
    const std::string bestGbk = "join/" + std::string(best.name) + "/gbk";
    if (r.count(bestGbk) && r.count("lineByLine/gbk")) {
        const double x = r[bestGbk] / r["lineByLine/gbk"];
        std::printf("%-32s is %.1f times the line-by-line join (target 10: %s)\n", bestGbk.c_str(), x,
                    x >= 10 ? "met" : "MISSED");
    }
    return 0;
}
