#pragma once
// What a test of the driver runs on, inside a process of its own (the driver
// exists once per process): the fake host and its table, the process's log
// captured line by line ("<path>|<tag>|<text>", also appended to a file when
// one is named, for checks made after the process ends), a client message
// thread with a low-level transport and a recorder of what it reports, and
// client objects that note their destruction; and helpers for packets whose
// bytes are their names.

#include "FakeChannelHost.h"
#include "Support/Journal.h"
#include "VMware/Client/DriverInstance.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/MsgThreadRegistry.h"

#include <boost/make_shared.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace DriverTest
{
    // Every line the process logs from now on, and optionally a file copy.
    class ProcessLog
    {
    public:
        explicit ProcessLog(const std::string& file = std::string())
            : m_formatter(boost::make_shared<LogTest::CaptureFormatter>()),
              m_device(boost::make_shared<Device>(file))
        {
            ZevLogV2::Instance().ChangeDirections([this](ZevLogV2::LogDirections& dirs) {
                dirs.Clear();
                dirs.Add(LogTest::MakeDirection("capture", m_formatter, m_device));
            });
        }

        // The lines of the driver's own nodes (and its lines on the root node).
        std::vector<std::string> DriverLines() const
        {
            std::vector<std::string> res;
            for (const std::string& line : Lines())
            {
                if (line.rfind("R|Error|InitDriverInstance", 0) == 0 || line.rfind("R.DriverCore", 0) == 0 ||
                    line.rfind("R.WtsAdapter", 0) == 0 || line.find(".LowLevelTransport|") != std::string::npos)
                {
                    if (line.find("|LogInfo|") != std::string::npos) continue;
                    res.push_back(line);
                }
            }
            return res;
        }

        std::vector<std::string> Lines() const
        {
            std::lock_guard lock(ZevLogV2::Instance().LogMutex());
            std::vector<std::string> res;
            for (const std::wstring& l : m_device->lines) res.emplace_back(l.begin(), l.end());
            return res;
        }

        std::size_t Count(const std::string& line) const
        {
            const auto lines = Lines();
            return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
        }

    private:
        class Device : public ZevLogV2::IOutputDevice
        {
        public:
            explicit Device(const std::string& file)
            {
                if (!file.empty()) m_file.open(file, std::ios::app);
            }
            void Write(const std::wstring& text) override
            {
                lines.push_back(text);
                if (m_file.is_open()) m_file << std::string(text.begin(), text.end()) << "\n" << std::flush;
            }
            std::vector<std::wstring> lines;

        private:
            std::ofstream m_file;
        };

        boost::shared_ptr<LogTest::CaptureFormatter> m_formatter;
        boost::shared_ptr<Device> m_device;
    };

    // What the driver reports to its transport's owner, as journal entries
    // "connected <0|1> <size>", "data <bytes>", "room" and "overflow";
    // off-thread calls counted.
    class EventsRecorder : public VdiCommon::ILowLevelTransportEvents
    {
    public:
        explicit EventsRecorder(iCore::MsgThread& thread) : m_thread(thread) {}

        void OnConnected(bool connected, std::size_t maxPacket) override
        {
            Check();
            journal.Add(fmt::format("connected {} {}", connected ? 1 : 0, maxPacket));
        }
        void OnDataRecv(const Utils::ByteArray& packet) override
        {
            Check();
            journal.Add("data " + std::string(reinterpret_cast<const char*>(packet.Data()), packet.Size()));
        }
        void OnSendRoom() override
        {
            Check();
            journal.Add("room");
        }
        void OnRecvOverflow() override
        {
            Check();
            journal.Add("overflow");
        }

        TestSupport::Journal journal;
        std::atomic<int> offThread{0};

    private:
        void Check()
        {
            if (!m_thread.InCurrentThreadContext()) ++offThread;
        }
        iCore::MsgThread& m_thread;
    };

    // A client object that notes its destruction in a journal and, when a
    // file is named, in that file (for a process that is ending).
    class Tracked : public Utils::IVirtualDestroy
    {
    public:
        Tracked(TestSupport::Journal& journal, std::string name, std::string file = std::string())
            : m_journal(journal), m_name(std::move(name)), m_file(std::move(file))
        {
        }
        ~Tracked() override
        {
            m_journal.Add("destroyed " + m_name);
            if (!m_file.empty()) std::ofstream(m_file, std::ios::app) << "destroyed " << m_name << "\n";
        }

    private:
        TestSupport::Journal& m_journal;
        std::string m_name;
        std::string m_file;
    };

    class Scenario
    {
    public:
        explicit Scenario(const FakeChannelHost::TableSpec& spec = {}, const std::string& logFile = std::string())
            : log(logFile), table(spec), form(spec.form)
        {
            host.Reset();
        }

        // The transport goes on its own thread.
        ~Scenario()
        {
            DropTransport();
            m_thread->BreakAndWait();
        }

        bool Init()
        {
            if (form == FakeChannelHost::Form::Plain)
            {
                return VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntry{*table.Plain()});
            }
            return VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntryEx{*table.Ex(), host.exInitHandle});
        }

        // Registered, with a transport, the channel open and reported.
        bool StartConnected()
        {
            if (!Init()) return false;
            MakeTransport();
            host.Connect();
            return events.journal.WaitForSize(1);
        }

        void Run(const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(*m_thread, fn); }

        void MakeTransport()
        {
            Run([this] { transport = VMware::Client::CreateLowLevelTransport(*m_thread, clientLog, events); });
        }
        void DropTransport()
        {
            Run([this] { transport.reset(); });
        }

        // Sends on the client thread; the result arrives in `results` as
        // "<tag> <result name>". True when no result came inside SendPacket.
        bool Send(const Utils::ByteArray& packet, const std::string& tag)
        {
            bool quiet = false;
            Run([&] {
                const std::size_t before = results.Size();
                transport->SendPacket(packet, [this, tag](const VdiCommon::SendDataRes& res) {
                    results.Add(tag + " " + res.ToString());
                });
                quiet = results.Size() == before;
            });
            return quiet;
        }

        // The user data (the packet's address) of write n.
        void* UserData(std::size_t n) const { return host.Writes().at(n).userData; }

        ProcessLog log;
        FakeChannelHost::Host& host = FakeChannelHost::Host::Instance();
        FakeChannelHost::Table table;
        FakeChannelHost::Form form;

    private:
        std::unique_ptr<iCore::MsgThread> m_thread = std::make_unique<iCore::MsgThread>(
            "Client", Platform::Thread::NormalPriority, true, iCore::MsgThreadStrict);

    public:
        ZevLogV2::Log clientLog{ZevLogV2::RootNode(), "Client"};
        EventsRecorder events{*m_thread};
        std::unique_ptr<VdiCommon::ILowLevelTransport> transport;
        TestSupport::Journal results;
        TestSupport::Journal objects;
    };

    using Writes = std::vector<FakeChannelHost::Write>;

    inline std::string Text(const Utils::ByteArray& packet)
    {
        return std::string(reinterpret_cast<const char*>(packet.Data()), packet.Size());
    }

    // Packets "<prefix>0", "<prefix>1", ...: their bytes are their names.
    inline std::vector<Utils::ByteArray> Packets(const std::string& prefix, std::size_t count)
    {
        std::vector<Utils::ByteArray> res;
        for (std::size_t i = 0; i < count; ++i) res.emplace_back(prefix + std::to_string(i));
        return res;
    }

    // Sends, called on the client thread; each result is journalled as
    // "<name> <result>".
    inline void SendHere(Scenario& s, const std::vector<Utils::ByteArray>& packets)
    {
        for (const Utils::ByteArray& packet : packets)
        {
            s.transport->SendPacket(packet, [&s, name = Text(packet)](const VdiCommon::SendDataRes& res) {
                s.results.Add(name + " " + res.ToString());
            });
        }
    }

    // Sends on the client thread in one message, as SendHere.
    inline void SendAll(Scenario& s, const std::vector<Utils::ByteArray>& packets)
    {
        s.Run([&] { SendHere(s, packets); });
    }

    // A host whose queue holds `limit` writes takes the first `limit`
    // packets and refuses the next one for now, which holds the rest behind
    // it; false when no refusal came.
    inline bool SendPastTheHostsQueue(Scenario& s, std::size_t limit, const std::vector<Utils::ByteArray>& packets)
    {
        s.host.SetQueueLimit(limit);
        SendAll(s, packets);
        return TestSupport::WaitUntil([&] { return s.host.RefusedCount() > 0; });
    }

    // The writes the host took (refused ones left out).
    inline Writes Accepted(const Scenario& s)
    {
        Writes res;
        for (const FakeChannelHost::Write& w : s.host.Writes())
        {
            if (w.code == 0) res.push_back(w);
        }
        return res;
    }

    inline std::vector<std::string> Texts(const Writes& writes)
    {
        std::vector<std::string> res;
        for (const FakeChannelHost::Write& w : writes) res.emplace_back(w.bytes.begin(), w.bytes.end());
        return res;
    }

    inline std::vector<std::string> Names(const std::vector<Utils::ByteArray>& packets,
                                          const std::string& suffix = "")
    {
        std::vector<std::string> res;
        for (const Utils::ByteArray& p : packets) res.push_back(Text(p) + suffix);
        return res;
    }

    // Everything the host's answers set off on the client thread has run:
    // a write result, then what it posts (a result, the room report).
    inline void Flush(Scenario& s)
    {
        s.Run([] {});
        s.Run([] {});
    }
}
