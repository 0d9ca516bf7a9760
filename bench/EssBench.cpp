// Costs of the failure path: a throw through the ESS throw functions and its
// catch, with and without stack-trace capture and exception hooks, and the
// building of the report text.

#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssThreadState.h"
#include "Platform/PlatformStackTrace.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    // Captures like the application's controller in its per-thread mode:
    // nothing while the thread has capture disabled.
    class PerThreadProvider : public ESS::IExceptionStackTrace
    {
    public:
        PerThreadProvider() { ESS::g_pExceptionStackTraceHook = this; }
        ~PerThreadProvider() override { ESS::g_pExceptionStackTraceHook = nullptr; }

        std::string GetStackTrace(const ESS::BaseException&) override
        {
            return ESS::ThreadStackTraceDisabled() ? std::string() : Platform::GetStackTrace();
        }
    };

    class NoOpHook : public ESS::ExceptionHook
    {
    public:
        NoOpHook() { ESS::RegisterHook(this); }
        void Hook(const ESS::BaseException* e) override { benchmark::DoNotOptimize(e); }
    };

    // Arguments: capture (0 off, 1 on), number of hooks (0 or 1).
    void BM_ThrowCatch(benchmark::State& state)
    {
        PerThreadProvider provider;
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
