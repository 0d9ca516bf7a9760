// Byte-array costs on the packet paths: appending into reserved room (packet
// building), appending with exact growth (what reserving avoids), cutting
// packets off the front of a receive buffer, and splitting large sends.
// Appending and cutting run beside std::vector doing the same work: reserve
// and insert, and a copy of the head followed by an erase of it.

#include "Utils/ByteArray.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    using Bytes = std::vector<Platform::byte>;

    struct ByteArrayOps
    {
        using Type = Utils::ByteArray;

        static Type Reserved(size_t capacity) { return Type(capacity); }
        static Type Filled(size_t size) { return Type(size, Platform::byte(0x33), 0); }
        static void Append(Type& a, const Bytes& src) { a.Append(src.data(), src.size(), false); }
        static size_t CutFront(Type& a, size_t n) { return a.CutFromBegin(n).Size(); }
    };

    struct VectorOps
    {
        using Type = Bytes;

        static Type Reserved(size_t capacity)
        {
            Type v;
            v.reserve(capacity);
            return v;
        }

        static Type Filled(size_t size) { return Type(size, 0x33); }
        static void Append(Type& v, const Bytes& src) { v.insert(v.end(), src.begin(), src.end()); }

        static size_t CutFront(Type& v, size_t n)
        {
            const Type head(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
            v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
            return head.size();
        }
    };

    // Appends of range(0) bytes into a container reserved for all of them.
    template<class Ops>
    void BM_AppendReserved(benchmark::State& state)
    {
        const size_t chunk = static_cast<size_t>(state.range(0));
        constexpr size_t c_appends = 64;
        const Bytes src(chunk, 0x5A);
        for (auto _ : state)
        {
            auto container = Ops::Reserved(chunk * c_appends);
            for (size_t i = 0; i < c_appends; ++i)
            {
                Ops::Append(container, src);
            }
            benchmark::DoNotOptimize(container);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk * c_appends));
    }
    BENCHMARK_TEMPLATE(BM_AppendReserved, ByteArrayOps)->Arg(16)->Arg(1560)->Arg(8192);
    BENCHMARK_TEMPLATE(BM_AppendReserved, VectorOps)->Arg(16)->Arg(1560)->Arg(8192);

    // The same appends to a byte array starting from no room: every append
    // reallocates, to exactly the size needed.
    void BM_AppendGrowing(benchmark::State& state)
    {
        const size_t chunk = static_cast<size_t>(state.range(0));
        constexpr size_t c_appends = 64;
        const Bytes src(chunk, 0x5A);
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
    template<class Ops>
    void BM_CutFromBegin(benchmark::State& state)
    {
        const size_t total = static_cast<size_t>(state.range(0));
        const size_t piece = static_cast<size_t>(state.range(1));
        const auto received = Ops::Filled(total);
        for (auto _ : state)
        {
            auto buffer = received;
            for (size_t left = total; left >= piece; left -= piece)
            {
                benchmark::DoNotOptimize(Ops::CutFront(buffer, piece));
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (total - total % piece)));
    }
    BENCHMARK_TEMPLATE(BM_CutFromBegin, ByteArrayOps)->Args({4096, 32})->Args({65536, 1560})->Args({65536, 32});
    BENCHMARK_TEMPLATE(BM_CutFromBegin, VectorOps)->Args({4096, 32})->Args({65536, 1560})->Args({65536, 32});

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
