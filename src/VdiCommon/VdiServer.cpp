#include "VdiCommon/VdiServer.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/FuncRAII.h"
#include "Utils/SafeRef.h"
#include "Utils/StatisticElement.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/MsgTimerEx.h"
#include "iCore/ThreadRunnerFunc.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace VdiCommon
{
    void VdiServerEnv::AssertEmpty() const
    {
        ESS_ASSERT(m_getVdiInfoCallback);
        ESS_ASSERT(m_createHandleCallback);
    }

    namespace
    {
        constexpr int c_pollPeriodMs = 50;
        // Reads per tick, until the channel has nothing more: a burst is
        // taken in one tick instead of one packet per tick.
        constexpr int c_maxReadsPerTick = 256;

        // The driver's calls to the transport object, made on the driver's
        // thread; each becomes a message on the transport's own thread.
        class IDriverToOwner : public Utils::IBasicInterface
        {
        public:
            virtual void OnBreak() = 0;
            virtual void OnConnected(bool connected, std::size_t maxPacketSize) = 0;
            virtual void OnDataReceived(const Utils::ByteArray& packet) = 0;
        };

        class State : public Utils::ComparableT<State>, public ZevMeta::SmartEnum
        {
        public:
            enum EnumType
            {
                Unknown = 0,     // constructed, before its first message
                NoHandle = 1,    // every tick tries to open the channel
                Connected = 2,   // every tick reads it
                Break = 3,       // never entered
            };

            static const ZevMeta::EnumRawInfo& RawInfo()
            {
                static constexpr const char* g_names[] = {"Unknown", "NoHandle", "Connected", "Break"};
                static constexpr ZevMeta::EnumValueInt g_values[] = {Unknown, NoHandle, Connected, Break};
                static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 4};
                return g_info;
            }

            ZEV_SMART_ENUM(State)
        };

        // Milliseconds spent since it was made, for the statistics.
        class Stopwatch
        {
        public:
            int ElapsedMs() const
            {
                return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - m_start)
                                            .count());
            }

        private:
            std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
        };

        std::string StatsText(const Utils::StatisticElementInt& stats)
        {
            if (stats.Empty())
            {
                return "N/A";
            }
            return fmt::format("Avg {} ms; min {} ms; max {} ms; last {} ms; sum {} ms, cnt {}", stats.Average(),
                               stats.Min(), stats.Max(), stats.Last(), stats.Sum(), stats.Count());
        }

        // The channel poller. Lives on the runner's message thread, which
        // owns it and destroys it when it stops; the handle is used here only.
        class Driver : public iCore::MsgObject
        {
        public:
            Driver(IDriverToOwner& owner, ZevLogV2::Log& parent, const CreateChannelFn& createChannelCallback)
                : iCore::MsgObject(OwnedByThread),
                  m_owner(owner),
                  m_log(parent, "Driver"),
                  m_createChannelCallback(createChannelCallback),
                  m_timer(getMsgThread()),
                  m_openStats("", ""),
                  m_readStats("", "")
            {
                ESS_ASSERT(m_createChannelCallback);
                PutFunctor([this] {
                    SetState(State::NoHandle);
                    m_timer.Start([this] { OnTimer(); }, c_pollPeriodMs, true);
                });
            }

            ~Driver() override
            {
                m_log.Add(*ZevLogV2::g_info, "Try connect stats: {}", StatsText(m_openStats));
                m_log.Add(*ZevLogV2::g_info, "Read channel stats: {}", StatsText(m_readStats));
            }

            // Writes one packet, in order behind those waiting; `result` is
            // called exactly once, when the packet is written or cannot be.
            void Write(const Utils::ByteArray& packet, const SendResFn& result)
            {
                m_writes.emplace_back(packet, result);
                FlushWrites();
            }

            // While paused no read is made: the peer's writes wait in the
            // channel.
            void SetReadPaused(bool paused) { m_readPaused = paused; }

            // The writes not made yet are never made: each is answered
            // "Failed", in order.
            void DropWrites()
            {
                if (!m_writes.empty())
                {
                    m_log.Add(*ZevLogV2::g_warning, "Writes abandoned: {}", m_writes.size());
                }
                std::deque<std::pair<Utils::ByteArray, SendResFn>> dropped;
                dropped.swap(m_writes);
                for (const auto& [packet, result] : dropped)
                {
                    result(SendDataRes(SendDataRes::Failed));
                }
            }

        private:
            void SetState(State state)
            {
                m_log.Add(*ZevLogV2::g_info, "State changed: {} -> {}", m_state.ToString(), state.ToString());
                m_state = state;
            }

            void OnTimer()
            {
                ESS_ASSERT(m_state != State::Unknown);
                if (m_state == State::NoHandle)
                {
                    TryOpen();
                }
                else if (m_state == State::Connected)
                {
                    FlushWrites();
                    for (int i = 0; i < c_maxReadsPerTick && !m_readPaused && ReadOnce(); ++i)
                    {
                    }
                }
            }

            // A write the channel answers "TryLater" is made again at the next
            // tick, and those behind it wait: nothing taken is refused for a
            // full queue, and the order holds.
            void FlushWrites()
            {
                while (!m_writes.empty())
                {
                    SendDataRes res;
                    {
                        const auto& [packet, result] = m_writes.front();
                        const Utils::FuncRAII report([&] {
                            if (res != SendDataRes::TryLater)
                            {
                                result(res);
                            }
                        });
                        if (m_chHandle && !packet.IsEmpty())
                        {
                            res = m_chHandle->Write(packet);
                        }
                    }
                    if (res == SendDataRes::TryLater)
                    {
                        return;
                    }
                    m_writes.pop_front();
                }
            }

            void TryOpen()
            {
                const Stopwatch watch;
                m_chHandle = m_createChannelCallback(m_log);
                m_openStats.Add(watch.ElapsedMs());
                if (!m_chHandle)
                {
                    return;
                }
                const std::size_t buffLen = m_chHandle->GetMaxPacketSize();
                ESS_ASSERT(buffLen > 0);
                m_log.Add(*ZevLogV2::g_info, "Channel connected");
                SetState(State::Connected);
                m_owner.OnConnected(true, buffLen);
            }

            // True when a packet was delivered and another read may follow.
            bool ReadOnce()
            {
                ESS_ASSERT(m_chHandle != 0);
                const Stopwatch watch;
                const ChannelReadResult read = m_chHandle->Read();
                m_readStats.Add(watch.ElapsedMs());
                if (read.status == ChannelReadStatus::Closed)
                {
                    m_chHandle.reset();
                    SetState(State::NoHandle);
                    m_log.Add(*ZevLogV2::g_info, "Channel closed");
                    m_owner.OnConnected(false, 0);
                    // Writes waiting for room cannot be made any more.
                    FlushWrites();
                    return false;
                }
                if (read.status == ChannelReadStatus::Ok && !read.data.IsEmpty())
                {
                    m_owner.OnDataReceived(read.data);
                    return true;
                }
                return false;
            }

            IDriverToOwner& m_owner;
            ZevLogV2::Log m_log;
            CreateChannelFn m_createChannelCallback;
            iCore::MsgTimerEx m_timer;
            State m_state;
            std::unique_ptr<IChannelHandle> m_chHandle;
            std::deque<std::pair<Utils::ByteArray, SendResFn>> m_writes;  // in order; the first may wait for room
            bool m_readPaused = false;
            Utils::StatisticElementInt m_openStats;
            Utils::StatisticElementInt m_readStats;
        };

        // The write results decided and not delivered yet, in the order they
        // were decided, by the number of their write; filled on either
        // thread, emptied on the owner's.
        class DecidedResults
        {
        public:
            using Result = std::pair<std::uint64_t, SendDataRes>;

            void Add(std::uint64_t write, const SendDataRes& res)
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_results.emplace_back(write, res);
            }

            // Nothing when it was taken already.
            boost::optional<SendDataRes> Take(std::uint64_t write)
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                // Mostly the oldest: results come in the order of the writes.
                const auto it = std::find_if(m_results.begin(), m_results.end(),
                                             [write](const Result& r) { return r.first == write; });
                if (it == m_results.end())
                {
                    return boost::none;
                }
                const SendDataRes res = it->second;
                m_results.erase(it);
                return res;
            }

            std::deque<Result> TakeAll()
            {
                std::deque<Result> taken;
                const std::lock_guard<std::mutex> lock(m_mutex);
                taken.swap(m_results);
                return taken;
            }

        private:
            std::mutex m_mutex;
            std::deque<Result> m_results;
        };

        // The transport object: lives on the owner's thread and runs the
        // driver's thread between Start() and its destruction. Each write's
        // result is decided (by the driver, or here for a refusal) into
        // DecidedResults and delivered by a message of its own, posted as it
        // is decided, or by AbandonWrites, whichever comes first: the
        // driver's results and connection reports reach the owner in the
        // order the driver gave them.
        class VdiVirtualChannelImpl : public ILowLevelTransport,
                                      public IDriverToOwner,
                                      public iCore::MsgObject,
                                      public virtual Utils::SafeRefServer
        {
        public:
            explicit VdiVirtualChannelImpl(const VdiServerEnv& env)
                : iCore::MsgObject(env.m_thread),
                  m_log(env.m_log, "VdiVirtChImpl"),
                  m_ownerThread(env.m_thread),
                  m_ownerLog(env.m_log),
                  m_events(env.m_events),
                  m_getVdiInfoCallback(env.m_getVdiInfoCallback),
                  m_createHandleCallback(env.m_createHandleCallback)
            {
            }

            // The members go in reverse order: the runner before the
            // callbacks and the log node; it stops the driver's thread and
            // waits for it, and the driver and its handle die there. What the
            // driver posted here and has not run yet is discarded with this
            // object.
            ~VdiVirtualChannelImpl() override = default;

            // ILowLevelTransport
            void SendPacket(const Utils::ByteArray& packet, const SendResFn& result) override
            {
                m_ownerThread.AssertContext();
                if (m_driver == nullptr)
                {
                    result(SendDataRes(SendDataRes::Failed));
                    return;
                }
                const std::uint64_t write = m_nextWrite++;
                if (m_onItsWay >= c_vdiServerMaxWrites)
                {
                    // Answered from this thread's own queue, ahead of the
                    // driver's results.
                    m_roomOwed = true;
                    m_unanswered.push_back(Unanswered{write, result, false});
                    Decide(write, SendDataRes(SendDataRes::TryLater));
                    return;
                }
                ++m_onItsWay;
                m_unanswered.push_back(Unanswered{write, result, true});
                const SendResFn backHere = [this, write](const SendDataRes& res) { Decide(write, res); };
                Driver* driver = m_driver;
                driver->PutFunctor([driver, packet, backHere] { driver->Write(packet, backHere); });
            }

            // The driver makes none of the writes it still holds; every
            // write is answered before this returns.
            void AbandonWrites() override
            {
                m_ownerThread.AssertContext();
                if (m_driver != nullptr)
                {
                    Driver* driver = m_driver;
                    // The driver runs the writes posted before this first.
                    iCore::MsgThreadFnBlocked(driver->getMsgThread(), [driver] { driver->DropWrites(); });
                }
                DeliverDecided();
                ESS_ASSERT(m_unanswered.empty());
            }

            bool CanSend(std::size_t packets) const override
            {
                m_ownerThread.AssertContext();
                const bool ok = m_driver != nullptr && m_onItsWay + packets <= c_vdiServerMaxWrites;
                if (!ok)
                {
                    m_roomOwed = true;
                }
                return ok;
            }

            void PauseRecv(bool paused) override
            {
                m_ownerThread.AssertContext();
                if (m_driver != nullptr)
                {
                    Driver* driver = m_driver;
                    driver->PutFunctor([driver, paused] { driver->SetReadPaused(paused); });
                }
            }

            void Start() override
            {
                m_ownerThread.AssertContext();
                ESS_ASSERT(!m_runner);
                iCore::ThreadRunnerFuncProfile profile;
                profile.m_name = "VdiSrvMsgThread";
                profile.m_priority = Platform::Thread::LowPriority;
                // The runner returns once the driver exists; m_driver is
                // written there before this thread reads it.
                m_runner = std::make_unique<iCore::ThreadRunnerFunc>(profile, [this](iCore::MsgThread&) {
                    // Owned by its thread, which destroys it when it stops.
                    m_driver = new Driver(*this, m_log, m_createHandleCallback);
                });
            }

            // IDriverToOwner
            void OnBreak() override
            {
                PutFunctor([this] {
                    m_runner.reset();
                    m_driver = nullptr;
                });
            }
            void OnConnected(bool connected, std::size_t maxPacketSize) override
            {
                PutFunctor([this, connected, maxPacketSize] { m_events.OnConnected(connected, maxPacketSize); });
            }
            void OnDataReceived(const Utils::ByteArray& packet) override
            {
                PutFunctor([this, packet] { m_events.OnDataRecv(packet); });
            }

        private:
            struct Unanswered
            {
                std::uint64_t write;
                SendResFn result;
                bool toDriver;  // counted in m_onItsWay; else refused here for room
            };

            // On either thread.
            void Decide(std::uint64_t write, const SendDataRes& res)
            {
                m_decided.Add(write, res);
                PutFunctor([this, write] {
                    if (const boost::optional<SendDataRes> decided = m_decided.Take(write))
                    {
                        Answer(write, *decided);
                    }
                });
            }

            void DeliverDecided()
            {
                for (const auto& [write, res] : m_decided.TakeAll())
                {
                    Answer(write, res);
                }
            }

            // Once per write: its result is taken from DecidedResults once.
            void Answer(std::uint64_t write, SendDataRes res)
            {
                const auto it = std::find_if(m_unanswered.begin(), m_unanswered.end(),
                                             [write](const Unanswered& u) { return u.write == write; });
                ESS_ASSERT(it != m_unanswered.end());
                const Unanswered answered = *it;
                m_unanswered.erase(it);
                m_onItsWay -= answered.toDriver ? 1 : 0;
                answered.result(res);
                // A refusal gives no room back.
                if (answered.toDriver && m_roomOwed)
                {
                    m_roomOwed = false;
                    m_events.OnSendRoom();
                }
            }

            ZevLogV2::Log m_log;
            iCore::MsgThread& m_ownerThread;   // every entry above runs on it, fatally checked
            ZevLogV2::Log& m_ownerLog;
            ILowLevelTransportEvents& m_events;
            boost::function<boost::optional<VdiInfo>()> m_getVdiInfoCallback;
            CreateChannelFn m_createHandleCallback;
            // Before the runner: the driver decides into it until it stops.
            DecidedResults m_decided;
            std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
            Driver* m_driver = nullptr;
            std::deque<Unanswered> m_unanswered;  // in the order of the writes
            std::uint64_t m_nextWrite = 0;
            std::size_t m_onItsWay = 0;        // handed to the driver, result not back
            mutable bool m_roomOwed = false;   // CanSend said no, or a packet was refused
        };
    }

    std::unique_ptr<ILowLevelTransport> CreateLowLevelTransport(const VdiServerEnv& env)
    {
        env.AssertEmpty();
        if (!env.m_getVdiInfoCallback())
        {
            return nullptr;
        }
        try
        {
            return std::make_unique<VdiVirtualChannelImpl>(env);
        }
        catch (const std::exception& e)
        {
            env.m_log.Add(*ZevLogV2::g_error, "Failed to init CitrixZevVirtualChannelLLTransport: {}", e.what());
            return nullptr;
        }
    }
}
