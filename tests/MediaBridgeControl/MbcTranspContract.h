#pragma once
// The contract every byte transport of the system keeps (see
// MediaBridgeControl/IMbcTransp.h and VdiCommon/ILowLevelTransport.h), as
// typed test suites that any transport's test program instantiates:
//
//  - MbcTranspContract<Traits>: rules 1 to 5 of an IMbcTransp pair.
//    Traits provides
//        static constexpr bool kKeepsUnits;   // rule 3: one OnRecvData per SendData
//        class Pair                           // two joined transports, made on `thread`
//        {
//            Pair(iCore::MsgThread& thread, IMbcTranspEvents& a, IMbcTranspEvents& b);
//            IMbcTransp& A();                 // both on `thread`
//            IMbcTransp& B();
//            void BreakLink();                // the medium goes away ...
//            void RestoreLink();              // ... and comes back
//        };
//    Pair is made and destroyed on the thread (inside MsgThreadFnBlocked).
//    Optional, for transports that promise less (defaults in brackets):
//        static constexpr bool kReconnects;       // [true] the pair connects
//                                                 // again after RestoreLink
//        static constexpr DisconnectEffect kDisconnect;  // [Restarts] what
//                                                 // Disconnect(true) does
//        static constexpr std::size_t kMaxUnit;   // [no limit] the most
//                                                 // bytes one SendData carries
//
//  - PacketChannelContract<Traits>: rules 1 and 6 to 9 of an
//    ILowLevelTransport pair.
//    Traits provides
//        class Pair
//        {
//            Pair(iCore::MsgThread& thread, ILowLevelTransportEvents& a, ILowLevelTransportEvents& b);
//            ILowLevelTransport& A();
//            ILowLevelTransport& B();
//            void BreakLink();
//            void RestoreLink();
//        };
//    A Pair's channels are open once made; Start() is not yet called.
//
// Instantiate with
//     INSTANTIATE_TYPED_TEST_SUITE_P(MyTransport, MbcTranspContract, testing::Types<MyTraits>);

#include "MediaBridgeControl/IMbcTransp.h"
#include "Support/Journal.h"
#include "Support/WaitUntil.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MbcContract
{
    // What Disconnect(true) does to a connected pair.
    enum class DisconnectEffect
    {
        Restarts,   // the connection ends and comes back
        Ends,       // the connection ends for good, on both sides
        Ignored,    // nothing: the connection stays and carries data
    };

    template<class Traits>
    constexpr bool Reconnects()
    {
        if constexpr (requires { Traits::kReconnects; }) return Traits::kReconnects;
        else return true;
    }

    template<class Traits>
    constexpr DisconnectEffect OnDisconnect()
    {
        if constexpr (requires { Traits::kDisconnect; }) return Traits::kDisconnect;
        else return DisconnectEffect::Restarts;
    }

    template<class Traits>
    constexpr std::size_t MaxUnit()
    {
        if constexpr (requires { Traits::kMaxUnit; }) return Traits::kMaxUnit;
        else return SIZE_MAX;
    }

    // Messages whose bytes tell their size and index apart.
    inline Utils::ByteArray Message(std::size_t size, int index)
    {
        Utils::ByteArray a(size);
        a.Resize(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            a.Data()[i] = static_cast<Platform::byte>((i * 7 + static_cast<std::size_t>(index) * 13) & 0xFF);
        }
        return a;
    }

    // A thread of its own for each test; everything runs on it.
    class ThreadHost
    {
    public:
        ThreadHost()
            : m_thread(std::make_unique<iCore::MsgThread>("Contract", Platform::Thread::NormalPriority, true,
                                                          iCore::MsgThreadStrict))
        {
        }
        void Run(const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(*m_thread, fn); }
        iCore::MsgThread& Thread() { return *m_thread; }

    private:
        std::unique_ptr<iCore::MsgThread> m_thread;
    };

    // Counts the callbacks that came off the owner's thread.
    class ThreadCheck
    {
    public:
        explicit ThreadCheck(iCore::MsgThread& thread) : m_thread(thread) {}
        void Check()
        {
            if (!m_thread.InCurrentThreadContext())
            {
                ++offThread;
            }
        }
        std::atomic<int> offThread{0};

    private:
        iCore::MsgThread& m_thread;
    };

    // Records what a transport tells its owner: every state it reads in a
    // notice, every unit of data, and any callback off the owner's thread.
    class Recorder : public MediaBridgeControl::IMbcTranspEvents, public ThreadCheck
    {
    public:
        explicit Recorder(iCore::MsgThread& thread) : ThreadCheck(thread) {}

        void OnStateChanged() override
        {
            Check();
            const MediaBridgeControl::TranspState s = transport->GetState().state;
            // The state alone, asked for every packet, is the full state's.
            EXPECT_TRUE(transport->GetStateKind() == s) << s.ToString();
            states.push_back(s.ToString());
            journal.Add("state " + s.ToString());
        }
        void OnRecvData(const Utils::ByteArray& data) override
        {
            Check();
            units.push_back(data);
            bytes.insert(bytes.end(), data.Data(), data.Data() + data.Size());
            journal.Add("data");
        }
        // Rule 10: counted, and handed to the test's hook.
        void OnSendRoom() override
        {
            Check();
            ++sendRooms;
            if (onSendRoom)
            {
                onSendRoom();
            }
        }

        bool WaitState(const std::string& state)
        {
            return TestSupport::WaitUntil([&] {
                for (const std::string& e : journal.Entries())
                {
                    if (e == "state " + state)
                    {
                        return true;
                    }
                }
                return false;
            });
        }

        // A notice of a state other than Connected, after the last Connected.
        bool WaitLeftConnected()
        {
            return TestSupport::WaitUntil([&] {
                const std::vector<std::string> e = journal.Entries();
                for (auto it = e.rbegin(); it != e.rend(); ++it)
                {
                    if (*it == "state Connected") return false;
                    if (it->rfind("state ", 0) == 0) return true;
                }
                return false;
            });
        }

        MediaBridgeControl::IMbcTransp* transport = nullptr;
        std::function<void()> onSendRoom;      // on the thread
        std::atomic<int> sendRooms{0};
        TestSupport::Journal journal;
        std::vector<std::string> states;       // on the thread only
        std::vector<Utils::ByteArray> units;   // on the thread only
        std::vector<Platform::byte> bytes;     // on the thread only
    };

    template<class Traits>
    class MbcTranspContract : public testing::Test
    {
    protected:
        using Pair = typename Traits::Pair;

        MbcTranspContract() : a(host.Thread()), b(host.Thread())
        {
            host.Run([&] {
                pair = std::make_unique<Pair>(host.Thread(), a, b);
                a.transport = &pair->A();
                b.transport = &pair->B();
            });
        }
        ~MbcTranspContract() override
        {
            host.Run([&] { pair.reset(); });
            EXPECT_EQ(a.offThread.load(), 0);
            EXPECT_EQ(b.offThread.load(), 0);
        }

        bool WaitBothConnected() { return a.WaitState("Connected") && b.WaitState("Connected"); }

        ThreadHost host;
        Recorder a;
        Recorder b;
        std::unique_ptr<Pair> pair;
    };

    TYPED_TEST_SUITE_P(MbcTranspContract);

    // Rules 1 and 2: notices come on the owner's thread, after the change.
    TYPED_TEST_P(MbcTranspContract, ConnectsAndNotifiesOnTheOwnersThread)
    {
        ASSERT_TRUE(this->WaitBothConnected());
        this->host.Run([&] {
            for (Recorder* r : {&this->a, &this->b})
            {
                // A notice shows a state other than the one before it.
                std::string previous = "Disconnected";
                for (const std::string& s : r->states)
                {
                    EXPECT_NE(s, previous);
                    previous = s;
                }
                EXPECT_EQ(r->transport->GetState().state, MediaBridgeControl::TranspState::Connected);
                EXPECT_EQ(r->transport->GetState().ToString(), L"Connected");
            }
        });
    }

    // Rule 3: every byte arrives once, in order; units kept where promised.
    TYPED_TEST_P(MbcTranspContract, CarriesEveryByteOnceInOrderBothWays)
    {
        ASSERT_TRUE(this->WaitBothConnected());
        std::vector<std::size_t> sizes;
        for (std::size_t size : {1, 100, 1559, 1560, 1561, 16 * 1024, 1024 * 1024})
        {
            if (size <= MaxUnit<TypeParam>()) sizes.push_back(size);
        }
        std::vector<Platform::byte> expected;
        this->host.Run([&] {
            for (std::size_t i = 0; i < sizes.size(); ++i)
            {
                const Utils::ByteArray m = Message(sizes[i], static_cast<int>(i));
                expected.insert(expected.end(), m.Data(), m.Data() + m.Size());
                this->a.transport->SendData(m);
                this->b.transport->SendData(m);
            }
        });
        for (Recorder* r : {&this->b, &this->a})
        {
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                std::size_t n = 0;
                this->host.Run([&] { n = r->bytes.size(); });
                return n >= expected.size();
            }));
            this->host.Run([&] {
                EXPECT_TRUE(r->bytes == expected);
                if (TypeParam::kKeepsUnits)
                {
                    ASSERT_EQ(r->units.size(), sizes.size());
                    for (std::size_t i = 0; i < sizes.size(); ++i)
                    {
                        EXPECT_EQ(r->units[i], Message(sizes[i], static_cast<int>(i)));
                    }
                }
            });
        }
    }

    // Rule 4: data that cannot go now never ends the host, and nothing that
    // arrives later is damaged by it.
    TYPED_TEST_P(MbcTranspContract, SendWhileTheMediumIsGoneIsHarmless)
    {
        ASSERT_TRUE(this->WaitBothConnected());
        this->host.Run([&] { this->pair->BreakLink(); });
        ASSERT_TRUE(this->a.WaitLeftConnected());
        const std::size_t before = this->a.journal.Size();
        if constexpr (!Reconnects<TypeParam>())
        {
            // The end is final: the data go nowhere and change nothing.
            std::size_t received = 0;
            this->host.Run([&] {
                received = this->b.bytes.size();
                this->a.transport->SendData(Message(5000, 1));
            });
            this->host.Run([&] {
                EXPECT_NE(this->a.transport->GetState().state, MediaBridgeControl::TranspState::Connected);
                EXPECT_EQ(this->b.bytes.size(), received);
            });
            return;
        }
        this->host.Run([&] {
            this->a.transport->SendData(Message(5000, 1));
            this->pair->RestoreLink();
        });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            const std::vector<std::string> e = this->a.journal.Entries();
            for (std::size_t i = before; i < e.size(); ++i)
            {
                if (e[i] == "state Connected")
                {
                    return true;
                }
            }
            return false;
        }));
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool up = false;
            this->host.Run([&] { up = this->b.transport->GetState().state == MediaBridgeControl::TranspState::Connected; });
            return up;
        }));
        const Utils::ByteArray marker = Message(3000, 9);
        this->host.Run([&] { this->a.transport->SendData(marker); });
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool done = false;
            this->host.Run([&] {
                done = this->b.bytes.size() >= marker.Size() &&
                       std::equal(marker.Data(), marker.Data() + marker.Size(), this->b.bytes.end() - marker.Size());
            });
            return done;
        }));
    }

    // Rule 5: Disconnect(true) ends the connection and connects again, or
    // does what the transport promises instead.
    TYPED_TEST_P(MbcTranspContract, DisconnectWithRestart)
    {
        ASSERT_TRUE(this->WaitBothConnected());
        this->host.Run([&] { this->a.transport->Disconnect(true); });
        if constexpr (OnDisconnect<TypeParam>() == DisconnectEffect::Ends)
        {
            ASSERT_TRUE(this->a.WaitLeftConnected());
            ASSERT_TRUE(this->b.WaitLeftConnected());
            return;
        }
        if constexpr (OnDisconnect<TypeParam>() == DisconnectEffect::Ignored)
        {
            const Utils::ByteArray marker = Message(300, 4);
            this->host.Run([&] { this->a.transport->SendData(marker); });
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                std::size_t n = 0;
                this->host.Run([&] { n = this->b.bytes.size(); });
                return n >= marker.Size();
            }));
            this->host.Run([&] {
                EXPECT_EQ(this->a.transport->GetState().state, MediaBridgeControl::TranspState::Connected);
                EXPECT_EQ(this->a.states.size(), 1u);
            });
            return;
        }
        ASSERT_TRUE(this->a.WaitState("Disconnected"));
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            bool up = false;
            this->host.Run([&] {
                up = this->a.states.back() == "Connected" &&
                     this->a.transport->GetState().state == MediaBridgeControl::TranspState::Connected;
            });
            return up;
        }));
    }

    REGISTER_TYPED_TEST_SUITE_P(MbcTranspContract, ConnectsAndNotifiesOnTheOwnersThread,
                                CarriesEveryByteOnceInOrderBothWays, SendWhileTheMediumIsGoneIsHarmless,
                                DisconnectWithRestart);

    // ---- packet channels ----

    class ChannelRecorder : public VdiCommon::ILowLevelTransportEvents, public ThreadCheck
    {
    public:
        explicit ChannelRecorder(iCore::MsgThread& thread) : ThreadCheck(thread) {}

        void OnConnected(bool connected, std::size_t maxPacketSize) override
        {
            Check();
            reports.push_back({connected, maxPacketSize});
            journal.Add(connected ? "up" : "down");
        }
        void OnDataRecv(const Utils::ByteArray& packet) override
        {
            Check();
            packets.push_back(packet);
            journal.Add("packet");
        }
        void OnSendRoom() override
        {
            Check();
            journal.Add("room");
        }

        TestSupport::Journal journal;
        std::vector<std::pair<bool, std::size_t>> reports;  // on the thread only
        std::vector<Utils::ByteArray> packets;              // on the thread only
    };

    template<class Traits>
    class PacketChannelContract : public testing::Test
    {
    protected:
        using Pair = typename Traits::Pair;

        PacketChannelContract() : a(host.Thread()), b(host.Thread())
        {
            host.Run([&] { pair = std::make_unique<Pair>(host.Thread(), a, b); });
        }
        ~PacketChannelContract() override
        {
            host.Run([&] { pair.reset(); });
            EXPECT_EQ(a.offThread.load(), 0);
            EXPECT_EQ(b.offThread.load(), 0);
        }

        void StartBoth()
        {
            host.Run([&] {
                pair->A().Start();
                pair->B().Start();
            });
        }

        ThreadHost host;
        ChannelRecorder a;
        ChannelRecorder b;
        std::unique_ptr<Pair> pair;
    };

    TYPED_TEST_SUITE_P(PacketChannelContract);

    // Rules 6 and 7: nothing before Start(); an open channel reports then,
    // with a size above 0; a loss reports (false, 0).
    TYPED_TEST_P(PacketChannelContract, ReportsItsConnectionAfterStart)
    {
        this->host.Run([&] {});
        EXPECT_EQ(this->a.journal.Size(), 0u);
        this->StartBoth();
        ASSERT_TRUE(this->a.journal.WaitForSize(1));
        this->host.Run([&] {
            EXPECT_TRUE(this->a.reports[0].first);
            EXPECT_GT(this->a.reports[0].second, 0u);
            this->pair->BreakLink();
        });
        ASSERT_TRUE(this->a.journal.WaitForSize(2));
        this->host.Run([&] { EXPECT_EQ(this->a.reports.back(), std::make_pair(false, std::size_t(0))); });
    }

    // Rules 8 and 9: one result per packet, never inside SendPacket while
    // the channel writes; each packet arrives whole.
    TYPED_TEST_P(PacketChannelContract, EveryPacketGetsOneResultAndArrivesWhole)
    {
        this->StartBoth();
        ASSERT_TRUE(this->b.journal.WaitForSize(1));
        std::size_t size = 0;
        auto results = std::make_shared<std::vector<int>>();
        this->host.Run([&] {
            size = this->a.reports.at(0).second;
            for (int i = 0; i < 10; ++i)
            {
                auto inside = std::make_shared<bool>(true);
                this->pair->A().SendPacket(Message(i == 0 ? size : 1 + i, i),
                                           [results, inside](const VdiCommon::SendDataRes& r) {
                                               results->push_back(*inside ? -1 : r.CastToInt());
                                           });
                *inside = false;
            }
        });
        ASSERT_TRUE(this->b.journal.WaitForSize(11));
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            std::size_t n = 0;
            this->host.Run([&] { n = results->size(); });
            return n >= 10;
        }));
        this->host.Run([&] {
            EXPECT_EQ(*results, std::vector<int>(10, VdiCommon::SendDataRes::Ok));
            for (int i = 0; i < 10; ++i)
            {
                EXPECT_EQ(this->b.packets.at(static_cast<std::size_t>(i)), Message(i == 0 ? size : 1 + i, i));
            }
        });
    }

    // Rule 8: without a channel the result comes at once, "Failed".
    TYPED_TEST_P(PacketChannelContract, SendWithoutChannelFailsAtOnce)
    {
        this->StartBoth();
        ASSERT_TRUE(this->a.journal.WaitForSize(1));
        this->host.Run([&] {
            this->pair->BreakLink();
            std::vector<int> results;
            this->pair->A().SendPacket(Message(10, 1),
                                       [&results](const VdiCommon::SendDataRes& r) { results.push_back(r.CastToInt()); });
            EXPECT_EQ(results, std::vector<int>{VdiCommon::SendDataRes::Failed});
        });
    }

    REGISTER_TYPED_TEST_SUITE_P(PacketChannelContract, ReportsItsConnectionAfterStart,
                                EveryPacketGetsOneResultAndArrivesWhole, SendWithoutChannelFailsAtOnce);
}
