// Cost of a log record on a node of the log tree.
//  - Inactive: a record below the node's level costs the level test (one
//    relaxed atomic load, one bit test, the liveness check) and nothing else:
//    no formatting, no allocation. The baseline is the bare atomic load and
//    bit test that the test is made of.
//  - Active: the whole road (format, widen, time, thread name, the root's
//    lock) to a null formatter and a null device, narrow and wide, with and
//    without arguments, and through a stream.

#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"
#include "ZevLogV2/Output/DevNull.h"
#include "ZevLogV2/Output/NullFormatter.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <atomic>

namespace
{
    using namespace ZevLogV2;

    // The process's own root exists too (made on first use, as in the
    // plug-in); its temporary log file goes at start-up.
    const bool g_processRootWithoutTmpFile = (DeleteDefaultTmpFile(), true);

    // A root of its own that writes to nowhere, and a node under it with
    // the given levels.
    struct NullTree
    {
        explicit NullTree(LogLevelMask mask = c_allLevels) : node(root.RootNode(), "Bench")
        {
            DeleteDefaultTmpFile(root);
            root.ChangeDirections([](LogDirections& dirs) {
                dirs.Clear();
                dirs.Add({"bench-dir", boost::make_shared<NullFormatter>(), boost::make_shared<DevNull>()});
            });
            node.SetLevel(mask, false);
        }

        LogRoot root;
        Log node;
    };

    void BM_BaselineAtomicBitTest(benchmark::State& state)
    {
        std::atomic<LogLevelMask> mask{LevelToMask(1)};
        LogLevel level = 7;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(level);
            const bool active = ((mask.load(std::memory_order_relaxed) >> ((level - 1) & 31)) & 1u) != 0;
            benchmark::DoNotOptimize(active);
        }
    }
    BENCHMARK(BM_BaselineAtomicBitTest);

    void BM_Active(benchmark::State& state)
    {
        NullTree tree(LevelToMask(1));
        LogLevel level = 7;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(level);
            benchmark::DoNotOptimize(tree.node.Active(level));
        }
    }
    BENCHMARK(BM_Active);

    void BM_InactiveAddWithArguments(benchmark::State& state)
    {
        NullTree tree(LevelToMask(1));
        int i = 0;
        for (auto _ : state)
        {
            tree.node.Add(*g_info, "loop {} value {}", i++, 3.5);
        }
    }
    BENCHMARK(BM_InactiveAddWithArguments);

    void BM_InactiveStream(benchmark::State& state)
    {
        NullTree tree(LevelToMask(1));
        for (auto _ : state)
        {
            tree.node.Output(*g_info) << "loop " << "value";
        }
    }
    BENCHMARK(BM_InactiveStream);

    void BM_ActiveNarrowText(benchmark::State& state)
    {
        NullTree tree;
        for (auto _ : state) tree.node.Add(*g_info, "loop {} value");
    }
    BENCHMARK(BM_ActiveNarrowText);

    void BM_ActiveWideText(benchmark::State& state)
    {
        NullTree tree;
        for (auto _ : state) tree.node.Add(*g_info, L"loop {} value");
    }
    BENCHMARK(BM_ActiveWideText);

    void BM_ActiveFormatOneArgument(benchmark::State& state)
    {
        NullTree tree;
        int i = 0;
        for (auto _ : state) tree.node.Add(*g_info, "loop {} value", i++);
    }
    BENCHMARK(BM_ActiveFormatOneArgument);

    void BM_ActiveFormatFiveArguments(benchmark::State& state)
    {
        NullTree tree;
        const std::string s = "text";
        int i = 0;
        for (auto _ : state) tree.node.Add(*g_info, "{} {} {} {} {}", i++, 2.5, s, true, "lit");
    }
    BENCHMARK(BM_ActiveFormatFiveArguments);

    void BM_ActiveWideFormat(benchmark::State& state)
    {
        NullTree tree;
        const std::string s = "text";
        int i = 0;
        for (auto _ : state) tree.node.Add(*g_info, L"loop {} value {}", i++, s);
    }
    BENCHMARK(BM_ActiveWideFormat);
}
