#pragma once
// CrashReporterTestUtils::Crasher: ends the process in a chosen way on a
// chosen thread, so that crash reporting can be tried against every kind of
// failure. A crasher lives for one crash and belongs to the thread that made
// it; Crash blocks that thread until the target thread has crashed (or, for
// the kinds that return, until it has thrown "No return!").

#include "CrashReporterTestUtils/CrashType.h"
#include "ESS/Exceptions.h"
#include "Utils/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

#include <boost/function.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace iCore
{
    class MsgThread;
}

namespace CrashReporterTestUtils
{
    // The out-of-memory hook of a host; nothing in the system sets it.
    extern void (*g_pDoubleOutOfMem)();

    // The text of every crash that carries one.
    extern const wchar_t* const c_crashMessage;

    class Crasher
    {
    public:
        class CustomException : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Derives from nothing: no handler for a known hierarchy catches it.
        struct UserDefinedType
        {
        };

        Crasher();
        ~Crasher();
        Crasher(const Crasher&) = delete;
        Crasher& operator=(const Crasher&) = delete;

        // Starts the message thread "iCoreCrasherThread" and registers it as
        // "iCore". A second call is fatal.
        void AddMsgThread();
        // A known name is fatal.
        void Add(const std::string& name, const Utils::ThreadContext& context);

        // thread: "" the calling thread; "+u" a new unprotected thread; "+p" a
        // new thread under the unexpected-exception guard; "+r" a raw QThread;
        // otherwise a registered name (unknown: fatal "i != m_threads.end()").
        void Crash(const std::string& thread, CrashType type);

        // True for the four thread forms and the registered names: the
        // threads Crash can reach.
        bool KnowsThread(const std::string& thread) const;

        // The help text: the thread forms, the registered threads, the types.
        std::string Info() const;

        static void DoCrash(CrashType type);
        static void CrashInPlatformThread(CrashType type, bool protectedRun);
        static void CrashInRawThread(CrashType type);

        static void InsideQtCrash();
        static void SimulateOutOfMem();
        static void TestDoubleOutOfMem();

        struct StackOverflow
        {
            static void Do();
            static void Inner(const boost::function<void()>& f);
        };

    private:
        class iCoreThread;

        std::map<std::string, std::shared_ptr<Utils::ThreadContext>> m_threads;
        std::unique_ptr<iCoreThread> m_thread;
    };

    // Installs the crash hook on the versioned main report folder of the
    // application set-up. Returns true.
    bool IntallCrashReporter();
}
