/*
 * Ends the process on purpose, in a chosen way on a chosen thread. Crash picks the thread by name:
 * the current one, a new one made for the purpose, or one registered earlier through Add or
 * AddMsgThread. On that thread the static DoCrash picks the way by CrashType: a failed assertion,
 * a trap, an exception or exhausted stack or memory. DoCrash does not return normally, since a way
 * that comes back without crashing ends in an exception. IntallCrashReporter is separate and sets
 * up the hook that writes the report.
 */
#include "CrashReporterTestUtils/Crasher.h"

#include "CrashReporter/CrHook.h"
#include "CrashReporter/CrPlatform.h"
#include "CrashReporter/CrUtils.h"
#include "ESS/ErrorsSubsystem.h"
#include "ESS/TryCatchUnexpected.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/QtSignalToFunc.h"
#include "Utils/StringUtils.h"
#include "Utils/ThreadRunFn.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "iCore/MsgThread.h"

#include <QObject>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace CrashReporterTestUtils
{
    // A replacement for the DoubleOutOfMem crash, called by TestDoubleOutOfMem; while it is null,
    // memory is exhausted in the plain way.
    void (*g_pDoubleOutOfMem)() = nullptr;

    // The Cyrillic letters take two bytes each in UTF-8, so a wrong conversion between here and
    // the report becomes visible in its text.
    const wchar_t* const c_crashMessage = L"Русский Winter is coming...";

    // The message thread "iCoreCrasherThread": its runner's function only
    // remembers the thread; the runner breaks and joins it when destroyed.
    class Crasher::iCoreThread
    {
    public:
        // The order of the members matters: the callback fills m_thread while m_runner is being
        // built, and m_context then calls through m_thread. With m_runner declared after
        // m_context, the pointer would still be null at that call. The callback also holds this,
        // so the object must stay at its address.
        iCoreThread()
            : m_runner(Profile(), [this](iCore::MsgThread& thread) { Callback(thread); }),
              m_context(m_thread->CreateContext())
        {
        }

        const Utils::ThreadContext& Context() const { return m_context; }

    private:
        static iCore::ThreadRunnerFuncProfile Profile()
        {
            iCore::ThreadRunnerFuncProfile profile;
            profile.m_noBreakOnExit = 0;
            profile.m_name = "iCoreCrasherThread";
            profile.m_priority = Platform::Thread::LowPriority;
            return profile;
        }

        void Callback(iCore::MsgThread& thread) { m_thread = &thread; }

        iCore::MsgThread* m_thread = nullptr;   // set by the runner before its constructor returns
        iCore::ThreadRunnerFunc m_runner;
        Utils::ThreadContext m_context;
    };

    Crasher::Crasher() = default;

    Crasher::~Crasher() = default;

    // At most once per Crasher: a second call fails the assertion. The thread can then be chosen
    // under the name "iCore".
    void Crasher::AddMsgThread()
    {
        ESS_ASSERT(m_thread == 0);
        m_thread = std::make_unique<iCoreThread>();
        Add("iCore", m_thread->Context());
    }

    // Names must be unique. The empty name, "+u", "+p" and "+r" are of no use here, because Crash
    // handles them before it looks into the map.
    void Crasher::Add(const std::string& name, const Utils::ThreadContext& context)
    {
        ESS_ASSERT(m_threads.find(name) == m_threads.end());
        m_threads.emplace(name, std::make_shared<Utils::ThreadContext>(context));
    }

    void Crasher::Crash(const std::string& thread, CrashType type)
    {
        if (thread.empty())
        {
            DoCrash(type);
        }
        else if (thread == "+u")
        {
            CrashInPlatformThread(type, false);
        }
        else if (thread == "+p")
        {
            CrashInPlatformThread(type, true);
        }
        else if (thread == "+r")
        {
            CrashInRawThread(type);
        }
        // The branches for new threads also arrive here if their crash did not end the process.
        // Their names are normally not in the map, so the assertion then fails instead of letting
        // Crash return quietly.
        auto i = m_threads.find(thread);
        ESS_ASSERT(i != m_threads.end());
        i->second->RunSync([type] { DoCrash(type); }, 0xFFFFFFFF);
    }

    // Must accept the same names as Crash. CrashFromConfig asks a fresh Crasher, whose map is
    // empty, so there only the four built-in names pass.
    bool Crasher::KnowsThread(const std::string& thread) const
    {
        return thread.empty() || thread == "+u" || thread == "+p" || thread == "+r" || m_threads.count(thread) > 0;
    }

    std::string Crasher::Info() const
    {
        std::string text = "threads:\n";
        text += "  ''   -- for current thread\n";
        text += "  '+u' -- for start new unprotected thread\n";
        text += "  '+p' -- for start new protected   thread\n";
        text += "  '+r' -- for start new raw thread (QThread)\n";
        for (const auto& [name, context] : m_threads)
        {
            text += "  '" + name + "'\n";
        }
        text += "\ncrash types:\n";
        // Read from the enumeration's own table, so a kind added there appears in this list
        // without a change here.
        for (const std::string& name : ZevMeta::SmartEnumValues(CrashType()))
        {
            text += "  " + name + "\n";
        }
        return text;
    }

    // The two modes differ for kinds that throw: unprotected, the exception leaves the thread's
    // function as it is; protected, it meets ESS::TryCatchUnexpected first. A trap or an abort is
    // no exception and takes the same course in both.
    void Crasher::CrashInPlatformThread(CrashType type, bool protectedRun)
    {
        boost::function<void()> body = [type] { DoCrash(type); };
        if (protectedRun)
        {
            body = [type]
            {
                auto crash = [type] { DoCrash(type); };
                ESS::TryCatchUnexpected(crash, ESS::CatchAlways, L"Crasher");
            };
        }
        // Destroying the owner joins the thread.
        Utils::CreateThreadRunFn(body, "CrashInRawThread");
    }

    namespace
    {
        class RawThread : public QThread
        {
        public:
            explicit RawThread(CrashType type) : m_type(type) {}

        private:
            // Nothing here catches, so a kind that throws sends its exception out of run() into
            // Qt's thread code.
            void run() override { Crasher::DoCrash(m_type); }

            const CrashType m_type;
        };

        // The trapping instruction: the kernel ends the process with SIGILL.
        [[noreturn]] void Trap()
        {
            __builtin_trap();
        }

        [[noreturn]] void WriteThroughEndedLog()
        {
            // The node's storage outlives the node, so the liveness check reads
            // its cleared marker instead of released memory.
            alignas(ZevLogV2::Log) unsigned char storage[sizeof(ZevLogV2::Log)];
            auto* node = new (storage) ZevLogV2::Log(ZevLogV2::RootNode(), "LogAliveAssetion");
            // The storage is plain bytes, so no second destructor call follows at the end of the
            // scope.
            node->~Log();
            node->Add(*ZevLogV2::g_info, "Crash...");
            // Ends the process should Add come back, as a function marked noreturn must not
            // return.
            Trap();
        }
    }

    void Crasher::CrashInRawThread(CrashType type)
    {
        RawThread thread(type);
        thread.start(QThread::InheritPriority);
        // Keeps the local thread object alive until run() has ended; destroying a QThread that is
        // still running is itself fatal.
        thread.wait();
    }

    void Crasher::DoCrash(CrashType type)
    {
        ZevLogV2::RootNode().Add(*ZevLogV2::g_info, L"OS crash mode before crash {}",
                                 CrashReporter::CurrOsCrashHandlingMode());
        // Cases without a break end in a throw, an abort or a function that does not return. The
        // others break and go on to the throw after the switch.
        switch (static_cast<CrashType::EnumType>(type.CastToInt()))
        {
        case CrashType::Assert:
            ESS::DoAssert(c_crashMessage, ESS_HERE, true);
            // Keeps control from running into the next case if DoAssert comes back.
            std::abort();
        case CrashType::AV:
            Trap();
        case CrashType::Std:
            throw Utils::ExceptionMsg(Utils::WstringToUtf8(c_crashMessage));
        case CrashType::ESS:
            ESS::DoExceptionPayload<CustomException>(ESS_HERE, c_crashMessage, boost::any());
            std::abort();
        case CrashType::UDT:
            throw UserDefinedType();
        case CrashType::InsideQt:
            InsideQtCrash();
            break;
        case CrashType::StackOverflow:
            StackOverflow::Do();
            break;
        case CrashType::LogAlive:
            WriteThroughEndedLog();
        case CrashType::OutOfMem:
            SimulateOutOfMem();
            break;
        case CrashType::DoubleOutOfMem:
            TestDoubleOutOfMem();
            break;
        }
        // Reached when the function of a case that breaks has returned, for example a
        // g_pDoubleOutOfMem that did not crash, or when the number matches no case.
        throw ESS::NoReturnException(L"No return!", ESS_HERE);
    }

    void Crasher::InsideQtCrash()
    {
        QObject object;
        Utils::QtSignalToFunc handler(object, "objectNameChanged", [] {});
        object.setObjectName("123");
    }

    void Crasher::StackOverflow::Do()
    {
        boost::function<void()> f;
        // The function captures itself by reference, because a copy taken now would still be
        // empty. It stays valid throughout the recursion, as this frame lies below all the others.
        f = [&f] { Inner(f); };
        f();
    }

    __attribute__((noinline)) void Crasher::StackOverflow::Inner(const boost::function<void()>& f)
    {
        // Each round takes at least these 7168 bytes, so a stack of 8 MiB is used up within 1170
        // rounds.
        volatile unsigned char buffer[7168];
        std::memset(const_cast<unsigned char*>(buffer), 0, sizeof(buffer));
        // Both bytes were just set to 0, so the sum is 0 and the next round starts. The buffer is
        // volatile, so they are read at run time and the test is not settled in advance.
        if (buffer[1] + buffer[3] <= 1)
        {
            f();
        }
        else
        {
            ESS_THROW(ESS::Exception, L"ESS::Exception");
        }
        // Read after the call: the frame stays live, no tail call replaces it.
        if (buffer[0] != 0) std::abort();
    }

    void Crasher::SimulateOutOfMem()
    {
        // The blocks stay taken while the failure escapes: whoever reports
        // the crash does so with the memory exhausted.
        static std::vector<std::unique_ptr<unsigned char[]>> blocks;
        // The way out is the std::bad_alloc of a failed allocation, unless the system kills the
        // process first.
        for (;;)
        {
            // Takes 1 MiB per round and leaves it unwritten. Linux may hand out address space
            // without memory behind it until the pages are written, which the memset below does.
            blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(1048576));
            // Touch the block so that it is really taken.
            std::memset(blocks.back().get(), 1, 1048576);
        }
    }

    void Crasher::TestDoubleOutOfMem()
    {
        if (g_pDoubleOutOfMem)
        {
            g_pDoubleOutOfMem();
            // Back in DoCrash, this return leads to the "No return!" exception.
            return;
        }
        SimulateOutOfMem();
    }

    // Needs the application set-up in place, since the report path comes from it, and may run only
    // once per process because a second InstallHook is fatal. The folder need not exist yet:
    // AllocateReportName creates it with the first report.
    bool IntallCrashReporter()
    {
        CrashReporter::HookParams params;
        params.reportFolder = CrashReporter::CrUtils::GetVersionedPath(
            ZandorAppSetup::AppSetupInstance().Paths().MainAppReportPath());
        // On this platform the monitor call for this mode just returns false and InstallHook
        // ignores the result; reports still come from the exit handler it registers.
        params.mode = CrashReporter::WinHookMode::Procdump;
        CrashReporter::InstallHook(params);
        return true;
    }
}
