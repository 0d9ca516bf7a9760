// The named entry "SharedMemTranspTest" (arguments: boolIsServer memName): a
// two-process soak test of the shared-memory transport. The server creates
// the segment, the client attaches to it; then each side sends bursts of 1
// to 6 TestPackets (819 to 6144 bytes of one fill byte), 30 to 120 ms after
// the transport was connected or had drained its queue, from a generator
// seeded 1 on the server and 10 on the client, and checks that the numbers
// it receives run on from 0. It prints on the standard output:
//
//   "state: <Initial|Connected|Disconnected|Error>[; <text>]"   each state change
//   "recv <stat>; send <stat>"        every 15 s; <stat> is "(empty)" or
//                                     "packets <n>, size <sum, e.g. 1.5M>"
//   "Recv wrong num <n>, excpected <m>"
//
// and ends on a key press, on any state other than Connected, on a wrong
// number, or on a packet that does not decode (its text is printed): what
// the peer sends never ends the process. The entry returns 0 in every case;
// a bad argument (a flag that is no boolean, an empty name) is refused with
// one line and the usage before anything starts.
//
// Everything runs on the message thread "Test"; the entry's thread waits.

#include "QtSharedMemTransp/QtSharedMemTransp.h"
#include "QtSharedMemTransp/SharedMemTranspTestEntry/TestPacket.h"

#include "ESS/BaseException.h"
#include "Platform/PlatformConsole.h"
#include "Utils/AppEntry.h"
#include "Utils/BoolFromStr.h"
#include "Utils/QtHelpers.h"
#include "Utils/Random.h"
#include "Utils/StatisticElement.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgObject.h"
#include "iCore/ThreadRunnerFunc.h"

#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <string>

namespace SharedMemTranspTest
{
    namespace
    {
        constexpr int c_statsPeriodMs = 15000;
        constexpr int c_keyPeriodMs = 1000;

        void Print(const std::string& text)
        {
            std::cout << text << std::endl;
        }

        using Stat = Utils::StatisticElement<int, long, unsigned int>;

        std::string StatText(const Stat& stat)
        {
            if (stat.Empty()) return "(empty)";
            return fmt::format("packets {}, size {}", stat.Count(),
                               Utils::PrefixFormat(stat.Sum(), 1024, 1, "%1%2").toStdString());
        }

        class Test : public iCore::MsgObject
        {
        public:
            Test(bool isServer, const std::wstring& memName)
                : iCore::MsgObject(OwnedByThread),
                  m_log(ZevLogV2::RootNode(), "Test"),
                  m_isServer(isServer),
                  m_proto(isServer, m_log, [this](const Utils::ByteArray& data) { SendData(data); },
                          [this](const MbProtocol::Packet& packet) { return OnPacket(packet); }),
                  m_random(isServer ? 1 : 10)
            {
                const QtSharedMemTransp::EventCallback callback = [this](const QtSharedMemTransp::Event& event) {
                    OnEvent(event);
                };
                if (m_isServer)
                {
                    QtSharedMemTransp::ServerProfile profile;
                    Fill(profile, memName, callback);
                    profile.toClientSize = 4096;
                    profile.toServerSize = 4096;
                    m_transport = QtSharedMemTransp::CreateServer(profile);
                }
                else
                {
                    QtSharedMemTransp::ClientProfile profile;
                    Fill(profile, memName, callback);
                    m_transport = QtSharedMemTransp::CreateClient(profile);
                }
                PutFunctor([this] { PrintStats(); }, c_statsPeriodMs, true);
                PutFunctor(
                    [this] {
                        if (Platform::KeyWasPressed() > 0) getMsgThread().Break();
                    },
                    c_keyPeriodMs, true);
            }

        private:
            static void Fill(QtSharedMemTransp::ProfileBase& profile, const std::wstring& memName,
                             const QtSharedMemTransp::EventCallback& callback)
            {
                profile.name = memName;
                profile.callback = callback;
                profile.pollMs = 50;
                profile.timeoutMs = 1000;
                profile.queueFactor = 32.0;
            }

            void SendData(const Utils::ByteArray& data) { m_transport->Send(data); }

            bool OnPacket(const MbProtocol::Packet& packet)
            {
                const boost::shared_ptr<TestPacket> record = packet.As<TestPacket>();
                if (!record) return true;
                if (record->m_packetNum != m_expected)
                {
                    Print(fmt::format("Recv wrong num {}, excpected {}", record->m_packetNum, m_expected));
                    getMsgThread().Break();
                }
                ++m_expected;
                m_recvStat.Add(record->m_payload.IsNull() ? 0 : int(record->m_payload.Size()));
                return true;
            }

            void OnEvent(const QtSharedMemTransp::Event& event)
            {
                switch (event.tag)
                {
                case QtSharedMemTransp::Event::StateChanged: {
                    const QtSharedMemTransp::Status status = m_transport->GetStatus();
                    std::string line = "state: " + QtSharedMemTransp::Status::StateName(status.state);
                    if (!status.text.empty()) line += "; " + Utils::UnicodeToLocaleString(status.text);
                    Print(line);
                    if (status.state == QtSharedMemTransp::Status::Connected) ScheduleSend();
                    else getMsgThread().Break();
                    break;
                }
                case QtSharedMemTransp::Event::Data:
                    try
                    {
                        m_proto.PutData(event.data);
                    }
                    catch (const ESS::BaseException& e)
                    {
                        // A peer's bytes end the test, never the process.
                        const std::string text = Utils::WstringToUtf8(e.Msg());
                        m_log.Add(*ZevLogV2::g_error, "{}", text);
                        Print(text);
                        getMsgThread().Break();
                    }
                    break;
                case QtSharedMemTransp::Event::SendBuffEmpty:
                    ScheduleSend();
                    break;
                case QtSharedMemTransp::Event::None:
                    break;
                }
            }

            void ScheduleSend()
            {
                const int delay = int(m_random.Next(91)) + 30;
                PutFunctor(
                    [this] {
                        const unsigned int count = m_random.Next(6) + 1;
                        for (unsigned int i = 0; i < count; ++i) PutFunctor([this] { SendSeries(); });
                    },
                    delay, false);
            }

            void SendSeries()
            {
                const unsigned int size = m_random.Next(5326) + 819;
                const unsigned int fill = m_random.Next(256);
                TestPacket packet;
                packet.m_packetNum = m_sendNum++;
                packet.m_payload = Utils::ByteArray(size, Platform::byte(fill));
                m_proto.Send(1, 1, packet);
                m_sendStat.Add(int(size));
            }

            void PrintStats()
            {
                Print("recv " + StatText(m_recvStat) + "; send " + StatText(m_sendStat));
            }

            ZevLogV2::Log m_log;
            const bool m_isServer;
            std::unique_ptr<QtSharedMemTransp::ITransp> m_transport;
            TestProto m_proto;
            Utils::Random m_random;
            std::int32_t m_expected = 0;
            std::int32_t m_sendNum = 0;
            Stat m_recvStat{"", ""};
            Stat m_sendStat{"", ""};
        };

        const char c_usage[] = "usage: boolIsServer memName";

        int Entry(const Utils::ArgStringList& args)
        {
            if (args.size() != 2)
            {
                Print(c_usage);
                return 0;
            }
            const boost::optional<bool> isServer = Utils::BoolFromStr(args[0]);
            if (!isServer)
            {
                Print("boolIsServer '" + args[0] + "' is not a boolean (true, false, 1, 0, ...)");
                Print(c_usage);
                return 0;
            }
            if (args[1].empty())
            {
                // The transport takes an empty name for a programming error.
                Print("memName is empty: a segment needs a name");
                Print(c_usage);
                return 0;
            }
            const std::wstring memName = Utils::LocaleStringToUnicode(args[1]);

            iCore::ThreadRunnerFuncProfile profile;
            profile.m_noBreakOnExit = 1;
            profile.m_name = "Test";
            profile.m_priority = Platform::Thread::LowPriority;
            {
                // Returns once the test has ended its thread.
                const iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread&) {
                    // The thread owns the test.
                    new Test(*isServer, memName);
                });
            }
            return 0;
        }

        const Utils::AppEntryItem g_entry("SharedMemTranspTest", Entry, true);
    }
}
