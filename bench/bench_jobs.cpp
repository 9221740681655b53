// The string hashing job against bare hashing: N repetitions of MD5 over the
// digest text versus N MD5 computations of a 32-byte message. N comes from
// ZK_STRING_REPS (default 1000000; bench/compare.sh uses 100000000).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "zelkora/core/hashing/string_hash_job.h"
#include "zelkora/crypto/catalogue.h"

namespace {

using namespace zelkora;

std::int64_t repetitions()
{
    const char* env = std::getenv("ZK_STRING_REPS");
    const long long n = env != nullptr ? std::atoll(env) : 0;
    return n > 0 ? n : 1000000;
}

void BM_StringReps_BareMd5(benchmark::State& state)
{
    auto hash = crypto::catalogue::findHash("md5")->create();
    if (!hash) {
        state.SkipWithError("MD5 is not available");
        return;
    }
    const std::int64_t n = repetitions();
    std::uint8_t message[32] = "900150983CD24FB0D6963F7D28E17F7";
    std::uint8_t digest[16];
    for (auto _ : state) {
        for (std::int64_t i = 0; i < n; ++i) {
            hash->init();
            hash->update(message, sizeof message);
            hash->finalize(digest);
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StringReps_JobMd5(benchmark::State& state)
{
    auto hash = crypto::catalogue::findHash("md5")->create();
    if (!hash) {
        state.SkipWithError("MD5 is not available");
        return;
    }
    const std::int64_t n = repetitions();
    std::uint64_t reported = 0;
    core::JobCallbacks callbacks; // as the window uses it: progress and cancel both wired
    callbacks.progress = [&](std::uint64_t done, std::uint64_t) { reported = done; };
    callbacks.cancelled = [] { return false; };
    for (auto _ : state) {
        std::string text = core::StringHashJob(*hash, {"abc", n, false}).run(callbacks);
        benchmark::DoNotOptimize(text);
    }
    benchmark::DoNotOptimize(reported);
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_StringReps_BareMd5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringReps_JobMd5)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
