// Cost of taking and releasing a guarded reference (copy + destruction of a
// Utils::SafeRef): one atomic add and one atomic subtract, no lock. Measured
// on one thread and with several threads copying references to one target,
// beside a std::shared_ptr copy for scale.

#include "Utils/SafeRef.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    class ITarget
    {
    public:
        virtual ~ITarget() = default;
    };

    class Target : public ITarget, public Utils::SafeRefServer
    {
    };

    // Lives for the whole run; every reference is released before it goes.
    Target& SharedTarget()
    {
        static Target target;
        return target;
    }

    void BM_SafeRefCopy(benchmark::State& state)
    {
        const Utils::SafeRef<ITarget> ref(&SharedTarget(), &SharedTarget());
        for (auto _ : state)
        {
            Utils::SafeRef<ITarget> copy(ref);
            benchmark::DoNotOptimize(copy);
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_SafeRefCopy)->ThreadRange(1, 4)->UseRealTime();

    void BM_SharedPtrCopy(benchmark::State& state)
    {
        static const auto shared = std::make_shared<int>(0);
        for (auto _ : state)
        {
            std::shared_ptr<int> copy(shared);
            benchmark::DoNotOptimize(copy);
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_SharedPtrCopy)->ThreadRange(1, 4)->UseRealTime();
}

BENCHMARK_MAIN();
