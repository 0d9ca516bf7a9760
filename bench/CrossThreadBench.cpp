// Calls across threads and restartable timers, each beside a plain
// boost::asio baseline in the same binary:
//  - a call through a cross-thread reference to a message object, end to end
//    (batches from another thread, and one call's round trip), against
//    boost::asio::post of the same closure; and the same reference over an
//    I/O context against a bare post to it;
//  - the blocking run-on-thread round trip (MsgThreadFnBlocked) against a
//    post to an I/O context and a wait on a future;
//  - a MsgTimerEx restart while 10, 100 or 1000 other timers are live (and
//    with 1000 messages queued on the thread), against re-arming a
//    boost::asio::steady_timer beside as many live timers; timed on the
//    timers' thread, without the round trip that gets there.

#include "AsioUtils/AsioCrossThreadRef.h"
#include "Support/BenchSupport.h"
#include "Support/IoContextThread.h"
#include "Utils/CrossThreadRef.h"
#include "iCore/CrossThreadRef.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/MsgTimerEx.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
    constexpr int Batch = 10000;
    using Ref = Utils::CtRefImpl::CrossThreadRef<boost::function<void(const std::string&)>>;

    using BenchSupport::Countdown;
    using AsioRig = TestSupport::IoContextThread;

    // A message object that receives texts through its references.
    class Owner : public iCore::MsgObject
    {
    public:
        Owner(iCore::MsgThread& thread, Countdown& countdown)
            : iCore::MsgObject(thread), m_countdown(countdown), m_host(*this)
        {
        }

        Ref MakeRef()
        {
            return m_host.MakeRef([this](const std::string& text) {
                benchmark::DoNotOptimize(text.size());
                m_countdown.Hit();
            });
        }

    private:
        Countdown& m_countdown;
        Utils::CtRefImpl::CrossThreadRefHostEx<true> m_host;
    };

    // One message thread; whatever lives on it is made and destroyed there.
    struct ICoreRig
    {
        ICoreRig() : thread(std::make_unique<iCore::MsgThread>("Bench", Platform::Thread::NormalPriority, true)) {}

        void Run(const boost::function<void()>& fn) { iCore::MsgThreadFnBlocked(*thread, fn); }

        std::unique_ptr<iCore::MsgThread> thread;
    };

    const std::string Text(48, 'x');

    // `calls` calls per iteration from this thread, waited for at the end.
    template<class Call>
    void Calls(benchmark::State& state, Countdown& countdown, int calls, Call call)
    {
        for (auto _ : state)
        {
            countdown.Reset(calls);
            for (int i = 0; i < calls; ++i)
            {
                call();
            }
            countdown.Wait();
        }
        state.SetItemsProcessed(state.iterations() * calls);
    }

    void CrossThreadRef_MsgObject(benchmark::State& state)
    {
        Countdown countdown;
        ICoreRig rig;
        std::unique_ptr<Owner> owner;
        std::optional<Ref> ref;
        rig.Run([&] {
            owner = std::make_unique<Owner>(*rig.thread, countdown);
            ref.emplace(owner->MakeRef());
        });
        Calls(state, countdown, static_cast<int>(state.range(0)), [&] { ref->AsyncCall(Text); });
        rig.Run([&] {
            ref.reset();
            owner.reset();
        });
    }

    void Asio_PostClosure(benchmark::State& state)
    {
        Countdown countdown;
        AsioRig rig;
        const auto target = [&](const std::string& text) {
            benchmark::DoNotOptimize(text.size());
            countdown.Hit();
        };
        Calls(state, countdown, static_cast<int>(state.range(0)),
              [&] { boost::asio::post(rig.io, [&target, text = Text] { target(text); }); });
    }

    void CrossThreadRef_IoContext(benchmark::State& state)
    {
        Countdown countdown;
        AsioRig rig;
        std::optional<Utils::CtRefImpl::CrossThreadRefHostEx<true>> host;
        std::optional<Ref> ref;
        rig.Run([&] {
            host.emplace(rig.io);
            ref.emplace(host->MakeRef([&](const std::string& text) {
                benchmark::DoNotOptimize(text.size());
                countdown.Hit();
            }));
        });
        Calls(state, countdown, static_cast<int>(state.range(0)), [&] { ref->AsyncCall(Text); });
        rig.Run([&] {
            ref.reset();
            host.reset();
        });
    }

    // One blocking run of an empty function on the rig's thread per iteration.
    template<class Rig>
    void BlockingRuns(benchmark::State& state)
    {
        Rig rig;
        int runs = 0;
        for (auto _ : state)
        {
            rig.Run([&] { ++runs; });
        }
        benchmark::DoNotOptimize(runs);
    }

    void ICore_MsgThreadFnBlocked(benchmark::State& state)
    {
        BlockingRuns<ICoreRig>(state);
    }

    void Asio_PostAndWait(benchmark::State& state)
    {
        BlockingRuns<AsioRig>(state);
    }

    // Fills the thread's own queue with `count` messages of a bystander that
    // stay there while the restarts run.
    class Bystander : public iCore::MsgObject
    {
    public:
        using iCore::MsgObject::MsgObject;
        void Queue(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                PutFunctor([] {});
            }
        }
    };

    constexpr int Restarts = 100;

    // Runs `restarts` on a thread and reports the time from their start to
    // the end of what they left queued there (a restartable timer's
    // clean-up, a re-armed timer's cancelled wait): the round trip to the
    // thread is not counted. post(fn) queues fn on that thread.
    template<class Post, class Fn>
    void TimedOnThread(benchmark::State& state, Post post, Fn restarts, const std::function<void()>& prepare = [] {})
    {
        Countdown done;
        done.Reset(1);
        std::chrono::steady_clock::time_point start;
        double seconds = 0;
        post([&] {
            prepare();
            start = std::chrono::steady_clock::now();
            restarts();
            post([&] {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                done.Hit();
            });
        });
        done.Wait();
        state.SetIterationTime(seconds);
    }

    // Restarts of one MsgTimerEx on its thread while `live` others run
    // (intervals spread over hours) and `queued` messages wait.
    void ICore_MsgTimerExRestart(benchmark::State& state)
    {
        const int live = static_cast<int>(state.range(0));
        const int queued = static_cast<int>(state.range(1));
        ICoreRig rig;
        std::vector<std::unique_ptr<iCore::MsgTimerEx>> others;
        std::unique_ptr<iCore::MsgTimerEx> timer;
        std::unique_ptr<Bystander> bystander;
        rig.Run([&] {
            for (int i = 0; i < live; ++i)
            {
                others.push_back(std::make_unique<iCore::MsgTimerEx>(*rig.thread));
                others.back()->Start([] {}, 1000000 + 3600 * i, true);
            }
            timer = std::make_unique<iCore::MsgTimerEx>(*rig.thread);
            bystander = std::make_unique<Bystander>(*rig.thread);
        });
        for (auto _ : state)
        {
            TimedOnThread(
                state, [&](const boost::function<void()>& fn) { iCore::MsgThreadFn(*rig.thread, fn); },
                [&] {
                    for (int i = 0; i < Restarts; ++i)
                    {
                        timer->Start([] {}, 1800000, false);
                    }
                },
                [&] { bystander->Queue(queued); });
        }
        state.SetItemsProcessed(state.iterations() * Restarts);
        rig.Run([&] {
            bystander.reset();
            timer.reset();
            others.clear();
        });
    }

    void Asio_SteadyTimerRestart(benchmark::State& state)
    {
        const int live = static_cast<int>(state.range(0));
        AsioRig rig;
        std::vector<std::unique_ptr<boost::asio::steady_timer>> others;
        boost::asio::steady_timer timer(rig.io);
        rig.Run([&] {
            for (int i = 0; i < live; ++i)
            {
                others.push_back(std::make_unique<boost::asio::steady_timer>(rig.io));
                others.back()->expires_after(std::chrono::milliseconds(1000000 + 3600 * i));
                others.back()->async_wait([](const boost::system::error_code&) {});
            }
        });
        for (auto _ : state)
        {
            TimedOnThread(state, [&](const boost::function<void()>& fn) { boost::asio::post(rig.io, fn); }, [&] {
                for (int i = 0; i < Restarts; ++i)
                {
                    // Re-arming cancels the pending wait, as a restart does.
                    timer.expires_after(std::chrono::milliseconds(1800000));
                    timer.async_wait([](const boost::system::error_code&) {});
                }
            });
        }
        state.SetItemsProcessed(state.iterations() * Restarts);
        rig.Run([&] {
            timer.cancel();
            others.clear();
        });
    }
}

BENCHMARK(CrossThreadRef_MsgObject)->Arg(1)->Arg(Batch)->UseRealTime();
BENCHMARK(Asio_PostClosure)->Arg(1)->Arg(Batch)->UseRealTime();
BENCHMARK(CrossThreadRef_IoContext)->Arg(1)->Arg(Batch)->UseRealTime();
BENCHMARK(ICore_MsgThreadFnBlocked)->UseRealTime();
BENCHMARK(Asio_PostAndWait)->UseRealTime();
BENCHMARK(ICore_MsgTimerExRestart)->Args({10, 0})->Args({100, 0})->Args({1000, 0})->Args({100, 1000})->UseManualTime();
BENCHMARK(Asio_SteadyTimerRestart)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime();
