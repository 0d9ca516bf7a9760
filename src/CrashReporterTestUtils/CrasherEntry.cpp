// The named entry "CrasherEntry": crash_type [thread_name]. Run by name in a
// bare process, it first sets the process up (configuration, logging), since
// the crash reports go to the application's report folder.

#include "CrashReporterTestUtils/Crasher.h"
#include "Utils/AppEntry.h"
#include "ZandorAppSetup/StandaloneSetup.h"

#include <iostream>
#include <memory>

namespace CrashReporterTestUtils
{
    namespace
    {
        // Arguments that name no crash: what was wrong (when known), the
        // usage line and the help. Returns the entry's result.
        int PrintUsage(const Crasher& crasher, const std::string& problem)
        {
            if (!problem.empty()) std::cout << problem << std::endl;
            std::cout << "Extra args: crash_type [thread_name]" << std::endl
                      << std::endl
                      << crasher.Info() << std::endl;
            return -1;
        }

        int RunCrasherEntry(const Utils::ArgStringList& args)
        {
            const std::unique_ptr<AppUtils::LogSetupInfo> logSetup = ZandorAppSetup::SetupWhenAlone();
            ESS_ASSERT(IntallCrashReporter());
            Crasher crasher;
            crasher.AddMsgThread();
            if (args.empty() || args.size() > 2) return PrintUsage(crasher, std::string());
            CrashType type;
            if (!type.FromString(args[0], false)) return PrintUsage(crasher, "Unknown crash type '" + args[0] + "'");
            const std::string thread = args.size() > 1 ? args[1] : std::string();
            if (!crasher.KnowsThread(thread)) return PrintUsage(crasher, "Unknown thread '" + thread + "'");
            crasher.Crash(thread, type);
            return 0;
        }

        const Utils::AppEntryItem g_crasherEntry("CrasherEntry", RunCrasherEntry, true);
    }
}
