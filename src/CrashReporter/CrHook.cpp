#include "CrashReporter/CrHook.h"

#include "CrashReporter/CrPlatform.h"
#include "CrashReporter/CrUtils.h"
#include "CrashReporter/CrashFileSaver.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExit.h"
#include "Platform/PlatformMutex.h"

#include <boost/bind/bind.hpp>

#include <atomic>
#include <mutex>

namespace
{
    using namespace CrashReporter;

    // The process's one hook: a copy of its parameters, the files and text
    // for the report, and its registration as an exit handler.
    class Hook
    {
    public:
        explicit Hook(const HookParams& params) : m_params(params) {}

        void Register()
        {
            m_exitHandle = Platform::SetExitHandle(boost::bind(&Hook::Callback, this, boost::placeholders::_1));
        }

        void Callback(const Platform::ExitInformation& info);

        std::vector<AttachedFile> m_attachments;
        Utils::NotificationHandle m_exitHandle;
        std::wstring m_extraInfo;
        HookParams m_params;
    };

    // Guards g_pHook and the hook's members; not recursive.
    Platform::Mutex& ReporterMutex()
    {
        static Platform::Mutex g_mutex;
        return g_mutex;
    }

    std::atomic<Hook*> g_pHook{nullptr};

    void Hook::Callback(const Platform::ExitInformation& info)
    {
        std::lock_guard<Platform::Mutex> lock(ReporterMutex());
        if (info.m_stage != 1) return;
        try
        {
            const boost::filesystem::path file = CrUtils::AllocateReportName(m_params.reportFolder);
            const boost::filesystem::path dump = file.parent_path() / (file.stem().string() + ".dmp");
            if (CreateCrashDump(dump, info.m_pSysInfo, m_params.fullDump))
            {
                m_attachments.push_back(AttachedFile{dump, "dump"});
            }
            CrashFileSaver::Save(file, m_attachments, m_extraInfo, info, false);
            // The report is written: end the process here, before the exit
            // path's own signal and before any later exit handler.
            Platform::AppAbort(info.m_text);
        }
        catch (const std::exception& e)
        {
            CrUtils::Halt(std::string("Unexpected exception in Callback(); ") + e.what());
        }
    }

    // Runs fn on the installed hook under the reporter's lock; false without
    // a hook.
    template<class Fn>
    bool WithHook(Fn fn)
    {
        std::lock_guard<Platform::Mutex> lock(ReporterMutex());
        Hook* hook = g_pHook.load();
        if (hook == nullptr) return false;
        fn(*hook);
        return true;
    }
}

namespace CrashReporter
{
    void InstallHook(const HookParams& params)
    {
        std::unique_lock<Platform::Mutex> lock(ReporterMutex());
        if (g_pHook != 0)
        {
            // The fatal report reaches the installed hook, which takes the
            // reporter's lock: release it first.
            lock.unlock();
            ESS_ASSERT(g_pHook == 0);
        }
        // Lives until the process ends: the exit path may call it at any time.
        auto* hook = new Hook(params);
        if (params.mode == WinHookMode::Procdump)
        {
            InstallExtMonitor(params);
        }
        else if (params.mode == WinHookMode::Internal)
        {
            InstallSegfaultFilter();
        }
        if (params.disableOsCrashDialog) DisableOsCrashDialog();
        hook->Register();
        g_pHook = hook;
    }

    bool IsHookSet()
    {
        return g_pHook.load() != nullptr;
    }

    bool AttachFile(const boost::filesystem::path& path, const std::string& name)
    {
        return WithHook([&](Hook& hook) { hook.m_attachments.push_back(AttachedFile{path, name}); });
    }

    bool SetExtraInfo(const std::wstring& text)
    {
        return WithHook([&](Hook& hook) { hook.m_extraInfo = text; });
    }

    bool ResetCrashCount(int count)
    {
        return WithHook([&](Hook& hook) { hook.m_params.crashCount = count; });
    }
}
