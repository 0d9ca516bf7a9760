// Costs of the failure path: a throw through the ESS throw functions and its
// catch, with and without stack-trace capture and exception hooks, and the
// building of the report text. A plain std::runtime_error throw and catch is
// the baseline.

#include "AppUtils/SetupErrorHandling.h"
#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssThreadState.h"
#include "Platform/PlatformStackTrace.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace
{
    class NoOpHook : public ESS::ExceptionHook
    {
    public:
        NoOpHook() { ESS::RegisterHook(this); }
        void Hook(const ESS::BaseException* e) override { benchmark::DoNotOptimize(e); }
    };

    // Arguments: capture (0 off, 1 on), number of hooks (0 or 1). The
    // application's controller in its per-thread mode decides the capture,
    // as it does in the plug-in.
    void BM_ThrowCatch(benchmark::State& state)
    {
        const auto controller =
            AppUtils::InstallStackTraceController(AppUtils::ThreadStackCaptureMode::PerThreadControl);
        std::unique_ptr<ESS::ExceptionStackTraceScopedDisabler> disabled;
        if (state.range(0) == 0)
        {
            disabled = std::make_unique<ESS::ExceptionStackTraceScopedDisabler>();
        }
        std::unique_ptr<NoOpHook> hook;
        if (state.range(1) == 1)
        {
            hook = std::make_unique<NoOpHook>();
        }

        for (auto _ : state)
        {
            try
            {
                ESS_THROW(ESS::Exception, L"benchmark failure");
            }
            catch (const ESS::Exception& e)
            {
                benchmark::DoNotOptimize(&e);
            }
        }
    }
    BENCHMARK(BM_ThrowCatch)->ArgNames({"capture", "hooks"})->ArgsProduct({{0, 1}, {0, 1}});

    // Baseline: the same throw and catch of a plain standard exception.
    void BM_ThrowCatchStd(benchmark::State& state)
    {
        for (auto _ : state)
        {
            try
            {
                throw std::runtime_error("benchmark failure");
            }
            catch (const std::runtime_error& e)
            {
                benchmark::DoNotOptimize(&e);
            }
        }
    }
    BENCHMARK(BM_ThrowCatchStd);

    // Argument: 0 without, 1 with a recorded stack trace.
    void BM_WhatMsg(benchmark::State& state)
    {
        ESS::Exception e(L"a failure with a message of ordinary length", ESS_HERE);
        e.SetStackTrace(state.range(0) == 1 ? Platform::GetStackTrace() : std::string());
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(e.WhatMsg());
        }
    }
    BENCHMARK(BM_WhatMsg)->ArgName("stack")->Arg(0)->Arg(1);

    // The first what() of an exception: WhatMsg plus the UTF-8 conversion.
    void BM_WhatFirstCall(benchmark::State& state)
    {
        const ESS::Exception prototype(L"a failure with a message of ordinary length", ESS_HERE);
        for (auto _ : state)
        {
            const ESS::Exception e(prototype);
            benchmark::DoNotOptimize(e.what());
        }
    }
    BENCHMARK(BM_WhatFirstCall);
}

BENCHMARK_MAIN();
