// vc-host: a stand-in for the remote-desktop client that loads the plug-in.
// It dlopens the library, hands it an entry-point table of its own (the fake
// host), calls the chosen entry point on its main thread (the entering
// thread), and then plays the host: connection events on the main thread,
// incoming data and write results on a separate host thread, never inside a
// write call. Channel messages cross to the desktop-side stand-in over TCP
// (127.0.0.1, ephemeral port) in ChannelWire frames.
//
//   vc-host --plugin LIB [--form plain|ex] [--entry NAME] [--cbsize N]
//           [--magic N] [--null init,open,close,write] [--null-handle]
//           [--call-log FILE] [--script FILE] [--no-stdin] [--manual-connect]
//           [--stats] [--fail-init CODE]
//   vc-host --plugin LIB [seam options] /entry NAME [ARG...]   (EntryMode.h)
//
// It prints "vc-host port <p>" first, then one line per event it reports.
// With --stats it also prints "vc-host rss <kB>" (its resident memory) before
// it loads the library and "vc-host entry-call <ns>" (the steady clock, which
// every process of the machine shares) right before it calls the entry point.
// With --fail-init the host's VirtualChannelInit (either form) returns CODE
// instead of success.
// Commands come from the script, then from standard input, one per line:
//   connect [server] | disconnect | disconnect-thread | event <n>
//   chunks <n>                  incoming messages in chunks of n bytes (0: one chunk)
//   results complete|cancel|hold|hold-unsent
//                               the answer to each write the host takes:
//                               complete passes it on to the peer, then
//                               answers "write complete"; cancel answers
//                               "write cancelled" and passes nothing on;
//                               hold passes it on and answers it at release;
//                               hold-unsent holds it without passing it on
//   release                     answer the held writes: complete (passing
//                               the unsent ones on first)
//   cancel-held                 answer the held writes: cancelled (the
//                               unsent ones reach no peer)
//   disconnect-cancels none|before|after
//                               at each disconnection (a settled one: while
//                               it goes down the host takes no write, and
//                               answers what it took first) the host
//                               cancels every write it holds, before the
//                               disconnected event or after it; none (the
//                               default): it passes the unsent ones on and
//                               forgets them
//   disconnect-mode settled|racing
//                               settled (the default): a disconnection as
//                               above; racing: the event fires at once
//                               while the plug-in goes on writing, and the
//                               writes the host took and has not passed on
//                               go with the channel (lost)
//   fail-writes <code> <count>  the next writes return the code
//   queue-limit <n> [code]      a host queue of n writes: a write made while n
//                               accepted ones are unanswered returns the code
//                               (default 8, no buffer); 0 turns it off
//   refuse-for <ms> [code]      every write returns the code (default 8) for the
//                               next ms milliseconds (at most 60000)
//   writes                      print "vc-host writes <accepted> refused <n>
//                               outstanding <n>": the write calls so far
//   dropped                     print "vc-host dropped <n>": the peer's messages
//                               that came while no channel was open
//   lost                        print "vc-host lost <n>": the writes the host
//                               took and never passed on, unless it answered
//                               them "write cancelled" while their channel
//                               was open
//   inject <kind>               a malformed chunk sequence: total0, over1600,
//                               longer-than-total, cont-no-first, first-twice, overflow, empty
//   send <text>                 a message to the plug-in, as if from the peer
//   wait-writes <n>             until n writes were made, each taken one queued
//                               for its answer (at most 30 s)
//   sync                        until the host thread has done what came before
//   unload                      dlclose the library
//   rss                         print "vc-host rss <kB>", the resident memory now,
//                               once the heap has given back what it holds free
//                               (so that it counts what is in use, not what the
//                               allocator keeps from a busier moment)
//   exit [code]                 exit with the code, or with the entry's return value

#include "EntryMode.h"
#include "FakeChannelHost.h"
#include "PeerLink.h"
#include "TaskQueue.h"
#include "ToolProgram.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using FakeChannelHost::Bytes;
    using FakeChannelHost::Host;
    using libVMware::UINT;

    // Messages of the peer read and not yet delivered: at most 64 packets.
    constexpr std::size_t c_deliveryLimit = 64;

    void Say(const std::string& line)
    {
        ToolProgram::Say("vc-host " + line);
    }

    struct Options
    {
        std::string plugin;
        FakeChannelHost::TableSpec table;
        std::string entry;
        bool nullHandle = false;
        std::string callLog;
        std::string script;
        bool readStdin = true;
        bool autoConnect = true;
        bool stats = false;
        UINT initResult = 0;
    };

    [[noreturn]] void Usage(const std::string& why)
    {
        std::cerr << "vc-host: " << why << "\n";
        std::exit(2);
    }

    Options Parse(int argc, char** argv)
    {
        Options o;
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) Usage(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--plugin") o.plugin = value();
            else if (arg == "--form")
            {
                const std::string f = value();
                if (f != "plain" && f != "ex") Usage("--form is plain or ex");
                o.table.form = f == "ex" ? FakeChannelHost::Form::Ex : FakeChannelHost::Form::Plain;
            }
            else if (arg == "--entry") o.entry = value();
            else if (arg == "--cbsize") o.table.cbSize = static_cast<UINT>(std::stoul(value(), nullptr, 0));
            else if (arg == "--magic") o.table.magic = static_cast<UINT>(std::stoul(value(), nullptr, 0));
            else if (arg == "--null")
            {
                std::stringstream list(value());
                for (std::string item; std::getline(list, item, ',');)
                {
                    if (item == "init") o.table.nullInit = true;
                    else if (item == "open") o.table.nullOpen = true;
                    else if (item == "close") o.table.nullClose = true;
                    else if (item == "write") o.table.nullWrite = true;
                    else Usage("unknown pointer '" + item + "'");
                }
            }
            else if (arg == "--null-handle") o.nullHandle = true;
            else if (arg == "--call-log") o.callLog = value();
            else if (arg == "--script") o.script = value();
            else if (arg == "--no-stdin") o.readStdin = false;
            else if (arg == "--manual-connect") o.autoConnect = false;
            else if (arg == "--stats") o.stats = true;
            else if (arg == "--fail-init")
            {
                o.initResult = static_cast<UINT>(std::stoul(value(), nullptr, 0));
                if (o.initResult == 0) Usage("--fail-init takes a code other than 0");
            }
            else Usage("unknown argument '" + arg + "'");
        }
        if (o.plugin.empty()) Usage("--plugin is required");
        if (o.entry.empty())
        {
            o.entry = o.table.form == FakeChannelHost::Form::Ex ? "VirtualChannelEntryEx" : "VirtualChannelEntry";
        }
        if (o.table.cbSize > 48) Usage("--cbsize is at most 48");
        return o;
    }

    // The process's resident memory in kB, from the kernel's page count.
    long ResidentKb()
    {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * (::sysconf(_SC_PAGESIZE) / 1024);
    }

    // Incoming messages become chunks; writes become frames and results.
    class HostSide
    {
    public:
        explicit HostSide(Host& host) : m_host(host) {}

        void SetChunkSize(std::size_t n) { m_chunkSize = n; }
        // On the delivery thread: the peer's messages that came while no
        // channel was open.
        std::size_t Dropped() const { return m_dropped; }
        void SetResults(const std::string& mode) { m_results = mode; }
        void SetLink(VcHost::PeerLink* link) { m_link = link; }
        // On the host thread: the writes the host took and never passed on,
        // unless it answered them "write cancelled" while their channel was
        // still open. The plug-in counts each one written: it is lost.
        std::size_t Lost() const { return m_lost; }

        // On the delivery thread. A message that comes while no channel is
        // open reaches nothing: it is counted as dropped.
        void Deliver(const Bytes& message)
        {
            const bool delivered = m_host.DeliverMessage(
                message, m_chunkSize == 0 ? FakeChannelHost::ChunkPlan{} : FakeChannelHost::ChunkPlan{m_chunkSize});
            m_dropped += delivered ? 0 : 1;
        }

        // On the host thread: the write goes to the peer, then its result.
        // A cancelled write was not delivered: its bytes reach no peer. A
        // write whose channel went before the host came to it goes with the
        // channel, unanswered.
        void Written(const FakeChannelHost::Write& write)
        {
            if (!OnOpenChannel(write))
            {
                ++m_lost;
            }
            else if (m_results == "cancel")
            {
                CancelUnsent(write);
            }
            else if (m_results == "hold-unsent")
            {
                m_held.push_back({write, false});
            }
            else if (m_results == "hold")
            {
                m_held.push_back({write, PassOn(write)});
            }
            else
            {
                Complete(write, PassOn(write));
            }
        }

        void Release()
        {
            for (const Held& held : m_held) Complete(held.write, held.passedOn || PassOn(held.write));
            m_held.clear();
        }

        void CancelHeld()
        {
            for (const Held& held : m_held)
            {
                if (held.passedOn) m_host.CompleteWrite(held.write.userData, libVMware::CHANNEL_EVENT_WRITE_CANCELLED);
                else CancelUnsent(held.write);
            }
            m_held.clear();
        }

        // The channel goes without cancels: the host had the writes it held,
        // so they reach the peer, and it answers none of them.
        void ForgetHeld()
        {
            for (const Held& held : m_held)
            {
                if (!held.passedOn && !PassOn(held.write)) ++m_lost;
            }
            m_held.clear();
        }

        // The channel goes at once: the writes the host held unsent go with
        // it, unanswered.
        void DropHeld()
        {
            for (const Held& held : m_held) m_lost += held.passedOn ? 0 : 1;
            m_held.clear();
        }

        void Inject(const std::string& kind)
        {
            const std::uint8_t bytes[2000] = {'j'};
            const auto chunk = [this, &bytes](UINT length, UINT total, UINT flags) {
                m_host.FireChannel(libVMware::CHANNEL_EVENT_DATA_RECEIVED, bytes, length, total, flags);
            };
            constexpr UINT F = libVMware::CHANNEL_FLAG_FIRST, L = libVMware::CHANNEL_FLAG_LAST;
            if (kind == "total0") chunk(4, 0, F | L);
            else if (kind == "over1600") chunk(1601, 1601, F | L);
            else if (kind == "longer-than-total") chunk(10, 4, F | L);
            else if (kind == "cont-no-first") chunk(4, 8, 0), chunk(4, 8, L);
            else if (kind == "first-twice") chunk(4, 8, F), chunk(4, 8, F);
            else if (kind == "overflow") chunk(6, 8, F), chunk(6, 8, L);
            else if (kind == "empty") m_host.FireChannel(libVMware::CHANNEL_EVENT_DATA_RECEIVED, nullptr, 0, 4, F | L);
            else Say("error unknown inject '" + kind + "'");
        }

    private:
        // A write the host holds, and whether it passed it on already.
        struct Held
        {
            FakeChannelHost::Write write;
            bool passedOn;
        };

        bool PassOn(const FakeChannelHost::Write& write) { return m_link != nullptr && m_link->Send(write.bytes); }

        bool OnOpenChannel(const FakeChannelHost::Write& write) const
        {
            return write.openHandle == m_host.OpenHandle();
        }

        // A write that reached no peer is answered cancelled.
        void Complete(const FakeChannelHost::Write& write, bool passedOn)
        {
            if (passedOn) m_host.CompleteWrite(write.userData, libVMware::CHANNEL_EVENT_WRITE_COMPLETE);
            else CancelUnsent(write);
        }

        // The plug-in hears the cancel of a write that reached no peer while
        // its channel is open; once the channel went, the plug-in counts the
        // write written, and it is lost. A disconnection on another thread
        // comes before the cancel or after its check, never between them
        // (Host::CancelWrite): a cancel the plug-in heard is never lost.
        void CancelUnsent(const FakeChannelHost::Write& write) { m_lost += m_host.CancelWrite(write) ? 0 : 1; }

        Host& m_host;
        VcHost::PeerLink* m_link = nullptr;
        std::size_t m_chunkSize = 0;
        std::size_t m_dropped = 0;
        std::string m_results = "complete";
        std::vector<Held> m_held;
        std::size_t m_lost = 0;
    };

    class VcHostProgram
    {
    public:
        explicit VcHostProgram(const Options& options) : m_options(options), m_side(m_host) {}

        int Run()
        {
            m_host.Reset();
            m_host.SetInitResult(m_options.initResult);
            // The program passes every call and write on as it comes (to the
            // call log, to the peer) and keeps none: a host that runs for
            // hours would hold every byte ever written.
            m_host.LimitRecords(0);
            if (!m_options.callLog.empty())
            {
                m_callLog.open(m_options.callLog, std::ios::app);
                m_host.SetOnCall([this](const std::string& line) { m_callLog << line << std::endl; });
            }
            m_host.SetOnWrite([this](const FakeChannelHost::Write& w) { m_hostThread.Post([this, w] { m_side.Written(w); }); });
            m_hostWorker = std::thread([this] { m_hostThread.Run(); });
            m_deliveryWorker = std::thread([this] { m_delivery.Run(); });

            // The peer's messages are read only once the main thread has
            // opened the channel for it, and no faster than they are
            // delivered.
            VcHost::PeerLink link({[this] { OnMainThread([this] { PeerConnected(); }); },
                                   [this](Bytes m) { m_delivery.Post([this, m] { m_side.Deliver(m); }); },
                                   [this](const std::string& why) { m_main.Post([this, why] { PeerGone(why); }); }});
            m_side.SetLink(&link);
            Say("port " + std::to_string(link.Port()));

            if (!CallEntry())
            {
                return Finish(3);
            }
            if (!m_options.script.empty())
            {
                std::ifstream script(m_options.script);
                if (!script) Say("error cannot read script '" + m_options.script + "'");
                for (std::string line; std::getline(script, line);) m_main.Post([this, line] { Command(line); });
            }
            if (m_options.readStdin)
            {
                std::thread([this] {
                    for (std::string line; std::getline(std::cin, line);) m_main.Post([this, line] { Command(line); });
                    m_main.Post([this] { Command("exit"); });
                }).detach();
            }
            m_main.Run();
            // The host thread writes through the link: it lets go there.
            OnHostThread([this] { m_side.SetLink(nullptr); });
            return Finish(m_exitCode);
        }

    private:
        bool CallEntry()
        {
            if (m_options.stats) Say("rss " + std::to_string(ResidentKb()));
            m_library = ::dlopen(m_options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (m_library == nullptr)
            {
                Say(std::string("error dlopen: ") + ::dlerror());
                return false;
            }
            void* symbol = ::dlsym(m_library, m_options.entry.c_str());
            if (symbol == nullptr)
            {
                Say("error no entry '" + m_options.entry + "'");
                return false;
            }
            if (m_options.stats)
            {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                Say("entry-call " + std::to_string(std::chrono::nanoseconds(now).count()));
            }
            if (m_options.table.form == FakeChannelHost::Form::Ex)
            {
                auto entry = reinterpret_cast<libVMware::PVIRTUALCHANNELENTRYEX>(symbol);
                m_entryResult = entry(m_table.Ex(), m_options.nullHandle ? nullptr : m_host.exInitHandle);
            }
            else
            {
                auto entry = reinterpret_cast<libVMware::PVIRTUALCHANNELENTRY>(symbol);
                m_entryResult = entry(m_table.Plain());
            }
            Say("entry " + m_options.entry + " returned " + std::to_string(m_entryResult));
            m_exitCode = m_entryResult;
            return true;
        }

        void PeerConnected()
        {
            if (m_options.autoConnect) m_host.Connect("desktop-peer");
            Say("peer connected");
        }

        void PeerGone(const std::string& why)
        {
            Say("peer gone: " + why);
            if (m_options.autoConnect) Disconnect();
        }

        // The disconnected event, with what the host does with the writes
        // it holds (disconnect-cancels). While it goes down the host takes
        // no write, and answers each one it took as its results say (or
        // holds it) before the event, so that none of them is answered
        // after the plug-in let the channel go unless it cancels after.
        // A racing host (disconnect-mode) does not wait: the event fires
        // while the plug-in goes on writing, and what the host took and has
        // not passed on goes with the channel.
        void Disconnect()
        {
            const bool before = m_dropCancels == "before";
            const bool after = m_dropCancels == "after";
            if (m_racing)
            {
                if (before) OnHostThread([this] { m_side.CancelHeld(); });
                m_host.Disconnect();
                m_hostThread.Post([this, after] { after ? m_side.CancelHeld() : m_side.DropHeld(); });
                return;
            }
            m_host.RefuseAllWrites(true);
            m_host.WaitForWrites(m_host.WriteCount(), std::chrono::seconds(30));
            OnHostThread([this, before] {
                if (before) m_side.CancelHeld();
            });
            m_host.Disconnect();
            OnHostThread([this, after] { after ? m_side.CancelHeld() : m_side.ForgetHeld(); });
            m_host.RefuseAllWrites(false);
        }

        // Runs fn on the queue's thread and waits for it.
        static void RunAndWait(VcHost::TaskQueue& queue, const std::function<void()>& fn)
        {
            std::promise<void> done;
            queue.Post([&] {
                fn();
                done.set_value();
            });
            done.get_future().wait();
        }
        void OnHostThread(const std::function<void()>& fn) { RunAndWait(m_hostThread, fn); }
        void OnDeliveryThread(const std::function<void()>& fn) { RunAndWait(m_delivery, fn); }
        void OnMainThread(const std::function<void()>& fn) { RunAndWait(m_main, fn); }

        void Command(const std::string& line)
        {
            std::stringstream in(line);
            std::string cmd;
            in >> cmd;
            if (cmd.empty() || cmd[0] == '#') return;
            std::string arg;
            std::getline(in >> std::ws, arg);
            if (cmd == "connect") m_host.Connect(arg.empty() ? "desktop-peer" : arg.c_str());
            else if (cmd == "disconnect") Disconnect();
            else if (cmd == "disconnect-thread") std::thread([this] { Disconnect(); }).join();
            else if (cmd == "event") m_host.FireConnection(static_cast<UINT>(std::stoul(arg)));
            else if (cmd == "chunks") OnDeliveryThread([this, n = std::stoul(arg)] { m_side.SetChunkSize(n); });
            else if (cmd == "results")
            {
                if (arg != "complete" && arg != "cancel" && arg != "hold" && arg != "hold-unsent")
                {
                    Say("error results is complete, cancel, hold or hold-unsent");
                    return;
                }
                OnHostThread([this, arg] { m_side.SetResults(arg); });
            }
            else if (cmd == "release") OnHostThread([this] { m_side.Release(); });
            else if (cmd == "cancel-held") OnHostThread([this] { m_side.CancelHeld(); });
            else if (cmd == "disconnect-cancels")
            {
                if (arg != "none" && arg != "before" && arg != "after")
                {
                    Say("error disconnect-cancels is none, before or after");
                    return;
                }
                m_dropCancels = arg;
            }
            else if (cmd == "disconnect-mode")
            {
                if (arg != "settled" && arg != "racing")
                {
                    Say("error disconnect-mode is settled or racing");
                    return;
                }
                m_racing = arg == "racing";
            }
            else if (cmd == "fail-writes")
            {
                std::stringstream a(arg);
                UINT code = 0;
                std::size_t count = 0;
                a >> code >> count;
                m_host.ScriptWriteResults(std::deque<UINT>(count, code));
            }
            else if (cmd == "queue-limit" || cmd == "refuse-for")
            {
                if (!RefuseWrites(cmd, arg)) return;
            }
            else if (cmd == "writes")
            {
                const std::size_t refused = m_host.RefusedCount();
                Say("writes " + std::to_string(m_host.WriteCount() - refused) + " refused " + std::to_string(refused) +
                    " outstanding " + std::to_string(m_host.Outstanding()));
            }
            else if (cmd == "dropped")
            {
                std::size_t dropped = 0;
                OnDeliveryThread([this, &dropped] { dropped = m_side.Dropped(); });
                Say("dropped " + std::to_string(dropped));
            }
            else if (cmd == "lost")
            {
                // Every write made so far has reached the host thread first.
                m_host.WaitForWrites(m_host.WriteCount(), std::chrono::seconds(30));
                std::size_t lost = 0;
                OnHostThread([this, &lost] { lost = m_side.Lost(); });
                Say("lost " + std::to_string(lost));
            }
            else if (cmd == "inject") OnDeliveryThread([this, arg] { m_side.Inject(arg); });
            else if (cmd == "send") OnDeliveryThread([this, arg] { m_side.Deliver(Bytes(arg.begin(), arg.end())); });
            else if (cmd == "wait-writes")
            {
                const std::size_t n = std::stoul(arg);
                if (!m_host.WaitForWrites(n, std::chrono::seconds(30)))
                {
                    Say("error only " + std::to_string(m_host.WriteCount()) + " writes");
                    return;
                }
            }
            else if (cmd == "sync")
            {
                OnDeliveryThread([] {});
                OnHostThread([] {});
            }
            else if (cmd == "unload")
            {
                if (m_library != nullptr && ::dlclose(m_library) != 0) Say(std::string("error dlclose: ") + ::dlerror());
                m_library = nullptr;
            }
            else if (cmd == "rss")
            {
                ::malloc_trim(0);
                Say("rss " + std::to_string(ResidentKb()));
            }
            else if (cmd == "exit")
            {
                if (!arg.empty()) m_exitCode = std::stoi(arg);
                m_main.Stop();
            }
            else
            {
                Say("error unknown command '" + line + "'");
                return;
            }
            Say("ok " + line);
        }

        // "queue-limit <n> [code]" and "refuse-for <ms> [code]"; false
        // (with an error line) for arguments out of range.
        bool RefuseWrites(const std::string& cmd, const std::string& arg)
        {
            std::stringstream a(arg);
            long long amount = -1;
            UINT code = libVMware::CHANNEL_RC_NO_BUFFER;
            a >> amount;
            if (!a.eof()) a >> code;
            const long long most = cmd == "refuse-for" ? 60000 : 1000000;
            if (a.fail() || amount < 0 || amount > most || code == 0)
            {
                Say("error " + cmd + " takes 0.." + std::to_string(most) + " and a code other than 0");
                return false;
            }
            if (cmd == "queue-limit") m_host.SetQueueLimit(static_cast<std::size_t>(amount), code);
            else m_host.RefuseWritesFor(std::chrono::milliseconds(amount), code);
            return true;
        }

        int Finish(int code)
        {
            m_delivery.Stop();
            m_deliveryWorker.join();
            m_hostThread.Stop();
            m_hostWorker.join();
            std::cout.flush();
            // The plug-in's process-wide objects end with the process, as in
            // the real host.
            std::exit(code);
        }

        const Options m_options;
        Host& m_host = Host::Instance();
        FakeChannelHost::Table m_table{m_options.table};
        HostSide m_side;
        VcHost::TaskQueue m_main;
        // The host's two threads: write results and the writes towards the
        // peer on one; the peer's data, delivered into the plug-in, on the
        // other, which the plug-in may hold up while its client is behind.
        // Apart, a write that waits for a peer that waits for its own write
        // to be read cannot stop the delivery that would let it go on.
        VcHost::TaskQueue m_hostThread;
        std::thread m_hostWorker;
        VcHost::TaskQueue m_delivery{c_deliveryLimit};
        std::thread m_deliveryWorker;
        std::ofstream m_callLog;
        // What a disconnection does with the writes the host holds.
        std::string m_dropCancels = "none";
        // Whether a disconnection fires at once, while writes go on.
        bool m_racing = false;
        void* m_library = nullptr;
        int m_entryResult = 0;
        int m_exitCode = 0;
    };
}

int main(int argc, char** argv)
{
    if (const int entryIndex = VcHost::FindEntrySwitch(argc, argv); entryIndex != 0)
    {
        return VcHost::RunEntryMode(argc, argv, entryIndex);
    }
    const Options options = Parse(argc, argv);
    try
    {
        VcHostProgram program(options);
        return program.Run();
    }
    catch (const std::exception& e)
    {
        Say(std::string("error ") + e.what());
        return 2;
    }
}
