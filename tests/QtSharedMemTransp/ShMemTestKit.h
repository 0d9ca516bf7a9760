#pragma once
// What the shared-memory tests share:
//  - ShMemTest::SegmentName: a segment name of its own for each test
//    (process id, test name, a counter). A segment of that name left by a
//    crashed run (System V segments outlive their processes) is removed when
//    the name is made and again when it goes.
//  - ShMemTest::RawSegment: a segment seen as another process sees it, to
//    read its bytes or to play a broken or hostile peer.
//  - ShMemTest::ServerReady: whether a server has made its segment, seen
//    without Qt's key lock, so that looking cannot disturb the server or
//    its client.
//  - ShMemTest::Host: a message thread of the test's own, on which the
//    transports live.
//  - ShMemTest::EventRecorder: the callback of a ring transport; it records
//    every event in a journal ("state <status>", "empty", "data <n>") and
//    the received bytes, marking events off the owner's thread.
//  - ShMemTest::PeerProcess: this test binary started again as a second
//    process that runs one peer role (ShMemPeer.DISABLED_Run).
// Header-only: the byte-transport tests use it too.

#include "QtSharedMemTransp/QtSharedMemTransp.h"
#include "QtSharedMemTransp/Segment.h"
#include "QtSharedMemTransp/SegmentOpen.h"
#include "Support/Journal.h"
#include "Support/WaitUntil.h"
#include "Utils/QtHelpers.h"
#include "Utils/StringUtils.h"
#include "Utils/WidenBytes.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <QSharedMemory>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace ShMemTest
{
    // Detaching the last attachment of a System V segment removes it. Like
    // everything here it keeps away from Qt's key lock, whose semaphore a
    // killed process can leave at zero, stalling every later user of it.
    inline void RemoveStale(const std::string& name)
    {
        const std::unique_ptr<QSharedMemory> stale = QtSharedMemTransp::SegmentOpen::ForName(Utils::StringToQString(name));
        if (stale->attach())
        {
            stale->detach();
        }
    }

    class SegmentName
    {
    public:
        SegmentName()
        {
            static std::atomic<int> counter{0};
            const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
            m_name = "zev-shm-" + std::to_string(::getpid()) + "-" +
                     (info != nullptr ? std::string(info->name()) : std::string("peer")) + "-" +
                     std::to_string(counter++);
            RemoveStale(m_name);
        }
        explicit SegmentName(std::string name) : m_name(std::move(name)) {}
        ~SegmentName() { RemoveStale(m_name); }
        SegmentName(const SegmentName&) = delete;
        SegmentName& operator=(const SegmentName&) = delete;

        const std::string& Narrow() const { return m_name; }

    private:
        std::string m_name;
    };

    class RawSegment
    {
    public:
        explicit RawSegment(const std::string& name)
            : m_mem(QtSharedMemTransp::SegmentOpen::ForName(Utils::StringToQString(name)))
        {
        }

        bool Create(int size)
        {
            if (!m_mem->create(size)) return false;
            std::memset(m_mem->data(), 0, static_cast<std::size_t>(m_mem->size()));
            return true;
        }
        bool Attach() { return m_mem->attach(); }

        int Size() const { return m_mem->size(); }
        std::uint8_t* Data() { return static_cast<std::uint8_t*>(m_mem->data()); }
        std::vector<std::uint8_t> Bytes() { return std::vector<std::uint8_t>(Data(), Data() + Size()); }

        std::uint32_t Get(std::size_t offs)
        {
            std::uint32_t v = 0;
            std::memcpy(&v, Data() + offs, 4);
            return v;
        }
        void Set(std::size_t offs, std::uint32_t v) { std::memcpy(Data() + offs, &v, 4); }

    private:
        std::unique_ptr<QSharedMemory> m_mem;
    };

    // True once a server has made the segment of this name and written its
    // header. It reads the segment through the system alone: a QSharedMemory
    // would take the name's key lock, whose key file and semaphore it may
    // remove when it goes, and a detach of its own removes a segment it finds
    // unattached.
    inline bool ServerReady(const std::string& name)
    {
        const boost::optional<key_t> key = QtSharedMemTransp::SegmentOpen::SystemKey(
            QtSharedMemTransp::SegmentOpen::KeyFile(Utils::StringToQString(name)));
        if (!key) return false;
        const int id = ::shmget(*key, 0, 0);
        if (id == -1) return false;
        void* const p = ::shmat(id, nullptr, SHM_RDONLY);
        if (p == reinterpret_cast<void*>(-1)) return false;
        const bool ready = QtSharedMemTransp::Segment::Load(p, QtSharedMemTransp::Segment::c_offsMagic) ==
                           QtSharedMemTransp::Segment::c_magic;
        ::shmdt(p);
        return ready;
    }

    class Host
    {
    public:
        Host()
            : m_thread(std::make_unique<iCore::MsgThread>("ShMemTest", Platform::Thread::NormalPriority, true,
                                                          iCore::MsgThreadStrict))
        {
        }
        // Runs fn on the thread and waits for it.
        void Run(const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(*m_thread, fn); }
        iCore::MsgThread& Thread() { return *m_thread; }

    private:
        std::unique_ptr<iCore::MsgThread> m_thread;
    };

    class EventRecorder
    {
    public:
        explicit EventRecorder(iCore::MsgThread& thread) : m_thread(thread) {}

        QtSharedMemTransp::EventCallback Callback()
        {
            return [this](const QtSharedMemTransp::Event& e) { OnEvent(e); };
        }

        // The transport whose status a state event shows.
        QtSharedMemTransp::ITransp* transp = nullptr;

        bool WaitFor(const std::string& entry)
        {
            return TestSupport::WaitUntil([&] {
                for (const std::string& e : journal.Entries())
                {
                    if (e == entry) return true;
                }
                return false;
            });
        }
        bool WaitForBytes(std::size_t count)
        {
            return TestSupport::WaitUntil([&] { return Received().size() >= count; });
        }
        std::vector<std::uint8_t> Received() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_bytes;
        }
        // Entries other than "data <n>", in order.
        std::vector<std::string> NonData() const
        {
            std::vector<std::string> res;
            for (const std::string& e : journal.Entries())
            {
                if (e.rfind("data ", 0) != 0) res.push_back(e);
            }
            return res;
        }

        TestSupport::Journal journal;
        std::atomic<int> offThread{0};

    private:
        void OnEvent(const QtSharedMemTransp::Event& e)
        {
            if (!m_thread.InCurrentThreadContext()) ++offThread;
            switch (e.tag)
            {
            case QtSharedMemTransp::Event::StateChanged:
                journal.Add("state " + Utils::WstringToUtf8(transp->GetStatus().ToString()));
                break;
            case QtSharedMemTransp::Event::SendBuffEmpty: journal.Add("empty"); break;
            case QtSharedMemTransp::Event::Data:
            {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_bytes.insert(m_bytes.end(), e.data.Data(), e.data.Data() + e.data.Size());
                }
                journal.Add("data " + std::to_string(e.data.Size()));
                break;
            }
            case QtSharedMemTransp::Event::None: journal.Add("none"); break;
            }
        }

        iCore::MsgThread& m_thread;
        mutable std::mutex m_mutex;
        std::vector<std::uint8_t> m_bytes;
    };

    // A ring transport of the test, made on the calling message thread and
    // reporting to events; polls every 5 ms.
    template<class TProfile>
    std::unique_ptr<QtSharedMemTransp::ITransp> MakeTransp(
        TProfile profile, const std::string& name, EventRecorder& events, std::int32_t timeoutMs,
        std::unique_ptr<QtSharedMemTransp::ITransp> (*create)(const TProfile&))
    {
        profile.name = Utils::WidenBytes(name);
        profile.callback = events.Callback();
        profile.pollMs = 5;
        profile.timeoutMs = timeoutMs;
        std::unique_ptr<QtSharedMemTransp::ITransp> t = create(profile);
        events.transp = t.get();
        return t;
    }

    inline std::unique_ptr<QtSharedMemTransp::ITransp> MakeServer(const std::string& name, EventRecorder& events,
                                                                  std::uint32_t toClient, std::uint32_t toServer,
                                                                  std::int32_t timeoutMs)
    {
        QtSharedMemTransp::ServerProfile p;
        p.toClientSize = toClient;
        p.toServerSize = toServer;
        return MakeTransp(p, name, events, timeoutMs, &QtSharedMemTransp::CreateServer);
    }

    inline std::unique_ptr<QtSharedMemTransp::ITransp> MakeClient(const std::string& name, EventRecorder& events,
                                                                  std::int32_t timeoutMs)
    {
        return MakeTransp(QtSharedMemTransp::ClientProfile{}, name, events, timeoutMs,
                          &QtSharedMemTransp::CreateClient);
    }

    // Bytes whose values tell their position apart.
    inline Utils::ByteArray Pattern(std::size_t size, int seed)
    {
        Utils::ByteArray a(size);
        a.Resize(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            a.Data()[i] = static_cast<Platform::byte>((i * 7 + static_cast<std::size_t>(seed) * 31) & 0xFF);
        }
        return a;
    }

    inline std::vector<std::uint8_t> Bytes(const Utils::ByteArray& a)
    {
        return std::vector<std::uint8_t>(a.Data(), a.Data() + a.Size());
    }

    // The variable that tells a started test binary which peer role to run.
    inline const char* PeerVariable() { return "ZEV_SHMEM_PEER"; }

    class PeerProcess
    {
    public:
        // Starts this binary again, running role on the segment name.
        PeerProcess(const std::string& role, const std::string& name)
        {
            std::vector<std::string> env;
            for (char** e = environ; *e != nullptr; ++e)
            {
                if (std::strncmp(*e, "ZEV_SHMEM_PEER=", 15) != 0) env.push_back(*e);
            }
            env.push_back(std::string(PeerVariable()) + "=" + role + ":" + name);
            std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=ShMemPeer.DISABLED_Run",
                                             "--gtest_also_run_disabled_tests"};
            std::vector<char*> argv;
            std::vector<char*> envp;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            for (std::string& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            m_ok = ::posix_spawn(&m_pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) == 0;
        }
        ~PeerProcess()
        {
            if (m_ok && !m_exited)
            {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        PeerProcess(const PeerProcess&) = delete;
        PeerProcess& operator=(const PeerProcess&) = delete;

        bool Started() const { return m_ok; }
        // Waits (bounded) for the process to end; its exit code, or -1.
        int WaitExit()
        {
            int status = 0;
            const bool ended = TestSupport::WaitUntil([&] {
                if (!m_exited && ::waitpid(m_pid, &status, WNOHANG) == m_pid) m_exited = true;
                return m_exited;
            });
            if (!ended) return -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }

    private:
        pid_t m_pid = 0;
        bool m_ok = false;
        bool m_exited = false;
    };
}
