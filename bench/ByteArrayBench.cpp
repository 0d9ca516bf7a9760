// Byte-array costs on the packet paths: appending into reserved room (packet
// building), appending with exact growth (what reserving avoids), cutting
// packets off the front of a receive buffer, and splitting large sends.

#include "Utils/ByteArray.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    // Appends of range(0) bytes into an array reserved for all of them.
    void BM_AppendReserved(benchmark::State& state)
    {
        const size_t chunk = static_cast<size_t>(state.range(0));
        constexpr size_t c_appends = 64;
        const std::vector<Platform::byte> src(chunk, 0x5A);
        for (auto _ : state)
        {
            Utils::ByteArray ba(chunk * c_appends);
            for (size_t i = 0; i < c_appends; ++i)
            {
                ba.Append(src.data(), chunk, false);
            }
            benchmark::DoNotOptimize(ba.Data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk * c_appends));
    }
    BENCHMARK(BM_AppendReserved)->Arg(16)->Arg(1560)->Arg(8192);

    // The same appends starting from no room: every append reallocates.
    void BM_AppendGrowing(benchmark::State& state)
    {
        const size_t chunk = static_cast<size_t>(state.range(0));
        constexpr size_t c_appends = 64;
        const std::vector<Platform::byte> src(chunk, 0x5A);
        for (auto _ : state)
        {
            Utils::ByteArray ba(size_t(0));
            for (size_t i = 0; i < c_appends; ++i)
            {
                ba.Append(src.data(), chunk, true);
            }
            benchmark::DoNotOptimize(ba.Data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk * c_appends));
    }
    BENCHMARK(BM_AppendGrowing)->Arg(16)->Arg(1560)->Arg(8192);

    // A receive buffer of range(0) bytes consumed by cuts of range(1) bytes.
    void BM_CutFromBegin(benchmark::State& state)
    {
        const size_t total = static_cast<size_t>(state.range(0));
        const size_t piece = static_cast<size_t>(state.range(1));
        const Utils::ByteArray received(total, Platform::byte(0x33), 0);
        for (auto _ : state)
        {
            Utils::ByteArray buffer = received;
            while (buffer.Size() >= piece)
            {
                benchmark::DoNotOptimize(buffer.CutFromBegin(piece).Size());
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (total - total % piece)));
    }
    BENCHMARK(BM_CutFromBegin)->Args({4096, 32})->Args({65536, 1560})->Args({65536, 32});

    // A large send split into channel-sized packets.
    void BM_SplitBySize(benchmark::State& state)
    {
        const size_t total = static_cast<size_t>(state.range(0));
        const Utils::ByteArray data(total, Platform::byte(0x44), 0);
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(data.SplitBySize(1560).size());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    }
    BENCHMARK(BM_SplitBySize)->Arg(16384)->Arg(1 << 20);
}

BENCHMARK_MAIN();
