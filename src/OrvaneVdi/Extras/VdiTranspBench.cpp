/*
 * Runs an echo benchmark on a thread of its own while the caller blocks. RunBenchmark adds
 * configuration and output around ExecBenchmark, which makes the thread and collects the result.
 * BenchmarkStart puts a cancellable start in front, and all of them report to BenchStop so that a
 * stop from another thread finds its target.
 */
#include "OrvaneVdi/Extras/VdiTranspBench.h"

#include "AppUtils/AppConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "OrvaneVdi/Extras/BenchStop.h"
#include "OrvaneVdi/Extras/Benchmark.h"
#include "Utils/FuncRAII.h"
#include "Utils/StringUtils.h"
#include "iCore/ThreadRunnerFunc.h"

#include <fmt/format.h>

namespace OrvaneVdi::Extras
{
    namespace
    {
        BenchParams ConfiguredParams()
        {
            // Without a configuration the defaults apply, which make this side a responder.
            if (!AppUtils::AppConfigInstanceInitialized())
            {
                return BenchParams();
            }
            const boost::optional<std::string> text = AppUtils::AppConfigInstance().GetRawValue("VmwareTranspBench");
            return text ? ParseBenchParams(*text) : BenchParams();
        }
    }

    void RunBenchmark(const CreateTranspFn& transpFn, const BenchLogFn& logFn)
    {
        ESS_ASSERT(transpFn && logFn);
        const BenchParams params = ConfiguredParams();
        logFn(params.sending ? fmt::format("Running for {} seconds...", params.durationSec)
                             : std::string("Run benchmark responser..."));
        const std::wstring result = ExecBenchmark(transpFn, params);
        logFn("Result: " + Utils::UnicodeToLocaleString(result));
    }

    std::wstring ExecBenchmark(const CreateTranspFn& transpFn, const BenchParams& params)
    {
        ESS_ASSERT(transpFn);
        std::wstring result;
        iCore::ThreadRunnerFuncProfile profile;
        profile.m_noBreakOnExit = 1;
        profile.m_name = "TranspBench";
        profile.m_priority = Platform::Thread::LowPriority;
        BenchStop::Starting();
        {
            // The lambda captures locals by reference; that holds because the runner goes at the
            // end of this block, before result is read and returned.
            const iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread& thread) {
                BenchStop::Register(thread);
                // Not a leak: the object is owned by the message thread it is made on.
                new Benchmark(transpFn, params, result);
            });
        }
        return result;
    }

    void BenchmarkStart::Run(const CreateTranspFn& transpFn, const BenchLogFn& logFn)
    {
        {
            // Announced under the mutex that Stop takes: a stop either comes
            // before (nothing starts) or finds the benchmark on its way.
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
            {
                return;
            }
            BenchStop::Starting();
        }
        // Balances the Starting above, even if RunBenchmark throws. The count goes to 1 there, to
        // 2 in ExecBenchmark, back to 1 in Register and to 0 here.
        const Utils::FuncRAII withdraw([] { BenchStop::Withdraw(); });
        RunBenchmark(transpFn, logFn);
    }

    void BenchmarkStart::Stop()
    {
        // Run holds this mutex only while announcing, not while the benchmark runs, so Stop does
        // not wait for the benchmark's end.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        StopBenchmark();
    }
}
