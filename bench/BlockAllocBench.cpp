// The block allocator against malloc/free: a batch of 1000 blocks of one
// size allocated, touched and released. Page-served sizes (below the 1 KiB
// threshold) and a heap-served size; the allocator is made and destroyed
// with each batch, so its pages are part of the cost. Both guards: the mutex
// (thread-safe) and the thread check.

#include "Utils/BlockAlloc.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

namespace
{
    constexpr int c_batch = 1000;

    Utils::BlockAlloc::Params Params(bool threadSafe)
    {
        return Utils::BlockAlloc::Params{"bench", 64 * 1024, 1024, threadSafe, 8, false, false};
    }

    void BM_BlockAlloc(benchmark::State& state)
    {
        const auto size = static_cast<unsigned long>(state.range(0));
        const bool threadSafe = state.range(1) != 0;
        std::array<unsigned char*, c_batch> blocks;
        for (auto _ : state)
        {
            Utils::BlockAlloc handle(Params(threadSafe));
            {
                const boost::shared_ptr<Utils::IRawAlloc> alloc = handle.GetAlloc();
                for (unsigned char*& p : blocks)
                {
                    p = alloc->Alloc(size);
                    p[0] = 1;
                }
                benchmark::DoNotOptimize(blocks.data());
                for (unsigned char* p : blocks) alloc->Free(p);
            }
        }
        state.SetItemsProcessed(state.iterations() * c_batch);
    }

    void BM_Malloc(benchmark::State& state)
    {
        const auto size = static_cast<std::size_t>(state.range(0));
        std::array<unsigned char*, c_batch> blocks;
        for (auto _ : state)
        {
            for (unsigned char*& p : blocks)
            {
                p = static_cast<unsigned char*>(std::malloc(size));
                p[0] = 1;
            }
            benchmark::DoNotOptimize(blocks.data());
            for (unsigned char* p : blocks) std::free(p);
        }
        state.SetItemsProcessed(state.iterations() * c_batch);
    }
}

BENCHMARK(BM_BlockAlloc)->ArgsProduct({{16, 64, 256, 4096}, {0, 1}})->ArgNames({"size", "threadSafe"});
BENCHMARK(BM_Malloc)->Arg(16)->Arg(64)->Arg(256)->Arg(4096)->ArgName("size");
