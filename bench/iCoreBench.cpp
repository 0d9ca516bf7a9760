// Message threads against a boost::asio::io_context run by one thread:
// posting and running from the thread itself and from other threads
// (throughput and round-trip latency), functors with a small capture (the
// cross-thread case with one producer) and a large one, timer start/stop
// beside many live timers, and making and destroying a message object (with
// and without a timer of its own) while a long queue waits.

#include "Support/BenchSupport.h"
#include "Support/IoContextThread.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/MsgTimer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using BenchSupport::Countdown;
    // The baseline: one io_context run by one thread.
    using AsioRig = TestSupport::IoContextThread;

    // Must divide evenly by each producer count registered below. Each producer posts Batch /
    // producers functors, so 4 producers post 2500 each; 3 would post 3333 each, 9999 in all, and
    // leave the countdown one hit short.
    constexpr int Batch = 10000;

    class Target : public iCore::MsgObject
    {
    public:
        using iCore::MsgObject::MsgObject;
        void OnTimer(iCore::MsgTimerT<int>*) {}
    };

    // An object with a timer, as a restartable timer makes one per start.
    class TimedTarget : public Target
    {
    public:
        // The cast gives the timer a Target pointer, the class &Target::OnTimer belongs to,
        // instead of a TimedTarget one. The Target base is already constructed when m_timer is
        // initialised.
        explicit TimedTarget(iCore::MsgThread& thread) : Target(thread), m_timer(static_cast<Target*>(this), &Target::OnTimer) {}

    private:
        // As a member it is destroyed before the Target base it points to.
        iCore::MsgTimerT<int> m_timer;
    };

    // One message thread with one object on it.
    struct ICoreRig
    {
        ICoreRig()
            : thread(std::make_unique<iCore::MsgThread>("Bench", Platform::Thread::NormalPriority, true))
        {
            // The target is created on the message thread, and the blocking call means it is set
            // before the constructor returns.
            iCore::MsgThreadFnBlocked(*thread, [this] { target = std::make_unique<Target>(*thread); });
        }
        ~ICoreRig()
        {
            // Destroys the target on its own thread while that thread still exists; the members
            // themselves go only after this body.
            iCore::MsgThreadFnBlocked(*thread, [this] { target.reset(); });
        }

        std::unique_ptr<iCore::MsgThread> thread;
        std::unique_ptr<Target> target;
    };

    // Each iteration arms the countdown for a full batch, starts the producers, and ends when the
    // last functor has run. Starting and joining the producer threads is therefore part of the
    // measured time.
    template<class Post>
    void CrossThread(benchmark::State& state, Post post)
    {
        const int producers = static_cast<int>(state.range(0));
        Countdown countdown;
        for (auto _ : state)
        {
            countdown.Reset(Batch);
            std::vector<std::thread> threads;
            for (int p = 0; p < producers; ++p)
            {
                threads.emplace_back([&] {
                    for (int i = 0; i < Batch / producers; ++i)
                    {
                        post(countdown);
                    }
                });
            }
            for (auto& t : threads)
            {
                t.join();
            }
            // Joining only shows that everything was posted; functors may still be queued. Waiting
            // here also keeps late hits out of the next iteration's count and keeps the countdown
            // alive while functors refer to it.
            countdown.Wait();
        }
        state.SetItemsProcessed(state.iterations() * Batch);
    }

    void ICore_CrossThreadPostRun(benchmark::State& state)
    {
        ICoreRig rig;
        // Capturing c by reference binds to the caller's countdown, not to the parameter, so the
        // functor stays valid after this lambda returns.
        CrossThread(state, [&](Countdown& c) { rig.target->PutFunctor([&c] { c.Hit(); }); });
    }

    void Asio_CrossThreadPostRun(benchmark::State& state)
    {
        AsioRig rig;
        CrossThread(state, [&](Countdown& c) { boost::asio::post(rig.io, [&c] { c.Hit(); }); });
    }

    // Only one functor is in flight at a time, so the time per iteration covers the post, the run
    // on the other thread and the wake-up of this one.
    template<class Post>
    void RoundTrip(benchmark::State& state, Post post)
    {
        Countdown countdown;
        for (auto _ : state)
        {
            countdown.Reset(1);
            post([&countdown] { countdown.Hit(); });
            countdown.Wait();
        }
    }

    void ICore_CrossThreadLatency(benchmark::State& state)
    {
        ICoreRig rig;
        RoundTrip(state, [&](auto fn) { rig.target->PutFunctor(fn); });
    }

    void Asio_CrossThreadLatency(benchmark::State& state)
    {
        AsioRig rig;
        RoundTrip(state, [&](auto fn) { boost::asio::post(rig.io, fn); });
    }

    void ICore_OwnThreadPostRun(benchmark::State& state)
    {
        ICoreRig rig;
        Countdown countdown;
        for (auto _ : state)
        {
            countdown.Reset(Batch);
            // One functor is posted from outside, and it posts the whole batch from the message
            // thread itself. The captured locals stay valid because Wait holds this function until
            // the batch has run.
            iCore::MsgThreadFn(*rig.thread, [&] {
                for (int i = 0; i < Batch; ++i)
                {
                    rig.target->PutFunctor([&countdown] { countdown.Hit(); });
                }
            });
            countdown.Wait();
        }
        state.SetItemsProcessed(state.iterations() * Batch);
    }

    void Asio_OwnThreadPostRun(benchmark::State& state)
    {
        AsioRig rig;
        Countdown countdown;
        for (auto _ : state)
        {
            countdown.Reset(Batch);
            boost::asio::post(rig.io, [&] {
                for (int i = 0; i < Batch; ++i)
                {
                    // post never runs a handler inside the call, so with one thread running the
                    // context all 10000 handlers pile up before the first one runs.
                    boost::asio::post(rig.io, [&countdown] { countdown.Hit(); });
                }
            });
            countdown.Wait();
        }
        state.SetItemsProcessed(state.iterations() * Batch);
    }

    // A functor holding 256 bytes besides its target.
    struct LargeCapture
    {
        Countdown* countdown;
        // LargeCapture{&c} sets only the pointer; this initializer zeroes the array.
        std::array<char, 256> payload{};
        void operator()() const
        {
            // Keeps the compiler from dropping the payload as unused.
            benchmark::DoNotOptimize(payload[0]);
            countdown->Hit();
        }
    };

    void ICore_PutFunctorLargeCapture(benchmark::State& state)
    {
        ICoreRig rig;
        CrossThread(state, [&](Countdown& c) { rig.target->PutFunctor(LargeCapture{&c}); });
    }

    void Asio_PostLargeCapture(benchmark::State& state)
    {
        AsioRig rig;
        CrossThread(state, [&](Countdown& c) { boost::asio::post(rig.io, LargeCapture{&c}); });
    }

    // Start and stop of one timer on its owner's thread while `live` other
    // timers are started (intervals spread over an hour).
    void ICore_TimerStartStop(benchmark::State& state)
    {
        const int live = static_cast<int>(state.range(0));
        ICoreRig rig;
        std::vector<std::unique_ptr<iCore::MsgTimerT<int>>> timers;
        std::unique_ptr<iCore::MsgTimerT<int>> timer;
        iCore::MsgThreadFnBlocked(*rig.thread, [&] {
            for (int i = 0; i < live; ++i)
            {
                timers.push_back(std::make_unique<iCore::MsgTimerT<int>>(rig.target.get(), &Target::OnTimer));
                timers.back()->Start(1000000 + 3600 * i, true);
            }
            timer = std::make_unique<iCore::MsgTimerT<int>>(rig.target.get(), &Target::OnTimer);
        });
        for (auto _ : state)
        {
            // A hundred start/stop pairs share one blocking call, which spreads the cost of the
            // thread switch over them.
            iCore::MsgThreadFnBlocked(*rig.thread, [&] {
                for (int i = 0; i < 100; ++i)
                {
                    // With 1000 live timers this interval falls among theirs, between i = 222
                    // (1799200) and i = 223 (1802800). With 10 or 100 it is later than all of
                    // them.
                    timer->Start(1800000, false);
                    timer->Stop();
                }
            });
        }
        state.SetItemsProcessed(state.iterations() * 100);
        // The timers refer to rig.target, so they are destroyed first, and on its thread.
        iCore::MsgThreadFnBlocked(*rig.thread, [&] {
            timer.reset();
            timers.clear();
        });
    }

    void Asio_TimerStartStop(benchmark::State& state)
    {
        const int live = static_cast<int>(state.range(0));
        AsioRig rig;
        std::vector<std::unique_ptr<boost::asio::steady_timer>> timers;
        boost::asio::steady_timer timer(rig.io);
        rig.Run([&] {
            for (int i = 0; i < live; ++i)
            {
                timers.push_back(std::make_unique<boost::asio::steady_timer>(rig.io));
                timers.back()->expires_after(std::chrono::milliseconds(1000000 + 3600 * i));
                // Setting an expiry alone queues nothing; the pending wait is what puts the timer
                // into the context's timer queue.
                timers.back()->async_wait([](const boost::system::error_code&) {});
            }
        });
        for (auto _ : state)
        {
            rig.Run([&] {
                for (int i = 0; i < 100; ++i)
                {
                    timer.expires_after(std::chrono::milliseconds(1800000));
                    timer.async_wait([](const boost::system::error_code&) {});
                    // Cancelling completes the wait with an error, so its handler is still queued
                    // and runs after this functor returns.
                    timer.cancel();
                }
            });
        }
        state.SetItemsProcessed(state.iterations() * 100);
        rig.Run([&] { timers.clear(); });
    }

    // Making and destroying an object on a thread whose queue holds `queued`
    // messages of another object; timed on the thread itself.
    template<class Object>
    void ICore_ObjectCreateDestroyWithQueue(benchmark::State& state)
    {
        const int queued = static_cast<int>(state.range(0));
        ICoreRig rig;
        for (auto _ : state)
        {
            double seconds = 0;
            iCore::MsgThreadFnBlocked(*rig.thread, [&] {
                // Filled from the thread itself, so none of these messages can run before this
                // functor returns and the queue stays full during the timed loop. The clock starts
                // only after the filling.
                for (int i = 0; i < queued; ++i)
                {
                    rig.target->PutFunctor([] {});
                }
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < 100; ++i)
                {
                    Object object(*rig.thread);
                    benchmark::DoNotOptimize(&object);
                }
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            });
            // Reports just the create/destroy loop, which is why the registrations need
            // UseManualTime.
            state.SetIterationTime(seconds);
        }
        state.SetItemsProcessed(state.iterations() * 100);
    }
}

// The work happens on another thread, so this thread's CPU time would miss it; wall time is used
// instead.
BENCHMARK(ICore_OwnThreadPostRun)->UseRealTime();
BENCHMARK(Asio_OwnThreadPostRun)->UseRealTime();
BENCHMARK(ICore_CrossThreadPostRun)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(Asio_CrossThreadPostRun)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(ICore_CrossThreadLatency)->UseRealTime();
BENCHMARK(Asio_CrossThreadLatency)->UseRealTime();
// The argument is needed even for one producer, because CrossThread reads range(0).
BENCHMARK(ICore_PutFunctorLargeCapture)->Arg(1)->UseRealTime();
BENCHMARK(Asio_PostLargeCapture)->Arg(1)->UseRealTime();
BENCHMARK(ICore_TimerStartStop)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(Asio_TimerStartStop)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(ICore_ObjectCreateDestroyWithQueue<Target>)->Arg(0)->Arg(1000)->Arg(100000)->UseManualTime();
BENCHMARK(ICore_ObjectCreateDestroyWithQueue<TimedTarget>)->Arg(0)->Arg(1000)->Arg(100000)->UseManualTime();
