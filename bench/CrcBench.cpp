// CRC-32 of packet-sized and large blocks against zlib's own crc32 over the
// same bytes.

#include "Utils/RawCRC32.h"
#include "Utils/Random.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

namespace
{
    std::vector<unsigned char> Data(std::size_t size)
    {
        // Seeded anew on each call, so equal sizes give equal bytes and both benchmarks checksum
        // the same data.
        Utils::Random rnd(42);
        std::vector<unsigned char> data(size);
        for (auto& b : data)
        {
            b = static_cast<unsigned char>(rnd.Next(256));
        }
        return data;
    }

    void BM_UpdateCRC32(benchmark::State& state)
    {
        // Built before the loop, so that only the checksum is timed.
        const auto data = Data(static_cast<std::size_t>(state.range(0)));
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(
                Utils::UpdateCRC32(data.data(), static_cast<int>(data.size()), 0xFFFFFFFFu, true));
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    }

    void BM_ZlibCrc32(benchmark::State& state)
    {
        const auto data = Data(static_cast<std::size_t>(state.range(0)));
        for (auto _ : state)
        {
            // zlib starts from 0 because it inverts the value on entry and exit itself; the other
            // call passes 0xFFFFFFFF explicitly.
            benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    }
}

BENCHMARK(BM_UpdateCRC32)->Arg(64)->Arg(1536)->Arg(1 << 20);
// Keep these sizes equal to those above, or the two results no longer pair up. The largest,
// 1048576, fits the casts to int and uInt.
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(1536)->Arg(1 << 20);

BENCHMARK_MAIN();
