/*
 * Decides for each exception whether it gets a stack trace, through a controller that ESS reaches
 * by a global pointer. SetupErrorHandling records the on/off switch first and then installs the
 * controller in the configured mode. The two are independent here: the controller looks at its
 * mode, the exception and the thread, not at the switch. The caller owns the returned holder, and
 * the global pointer refers to the controller it holds.
 */
#include "AppUtils/SetupErrorHandling.h"

#include "AppUtils/AppConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssThreadState.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/LexicalCastV2.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <atomic>

namespace
{
    using AppUtils::ThreadStackCaptureMode;

    class StackTraceController : public ESS::IExceptionStackTrace, public Utils::IVirtualDestroy
    {
    public:
        explicit StackTraceController(ThreadStackCaptureMode mode) : m_mode(mode) {}

        ~StackTraceController() override
        {
            // The hook is cleared only if it still points to this controller. The exchange needs
            // an lvalue of the hook's own pointer type and overwrites it on a mismatch, hence the
            // local copy.
            ESS::IExceptionStackTrace* self = this;
            ESS::g_pExceptionStackTraceHook.compare_exchange_strong(self, nullptr);
        }

        std::string GetStackTrace(const ESS::BaseException& e) override
        {
            return Captures(e) ? Platform::GetStackTrace() : std::string();
        }

    private:
        bool Captures(const ESS::BaseException& e) const
        {
            switch (m_mode.CastToInt())
            {
            case ThreadStackCaptureMode::AlwaysOn:
                return true;
            case ThreadStackCaptureMode::AlwaysOff:
                return false;
            default:
                break;
            }
            // The assertion test comes first, so an assertion gets its trace even on a thread that
            // has traces disabled. For other exceptions either the marker type or the thread's
            // setting is enough to suppress it.
            if (dynamic_cast<const ESS::Assertion*>(&e) != nullptr) return true;
            return dynamic_cast<const ESS::INoStackTrace*>(&e) == nullptr && !ESS::ThreadStackTraceDisabled();
        }

        const ThreadStackCaptureMode m_mode;
    };

    // Replaced, never freed: the platform may read it until the process ends.
    std::atomic<const AppUtils::StackTraceHook*> g_stackTraceHook{nullptr};
}

namespace AppUtils
{
    const StackTraceHook* StackTraceHookInstance()
    {
        return g_stackTraceHook.load();
    }

    std::unique_ptr<Utils::IVirtualDestroy> SetupErrorHandling(const AppConfig& config)
    {
        bool enabled = true;
        if (const auto disable = config.GetRawValue("DisableStackTraces"))
        {
            try
            {
                // The key says "disable" and the switch says "enabled", so the value is inverted.
                // If the conversion throws, the assignment does not happen and enabled keeps its
                // true.
                enabled = !LexicalCast<bool>(*disable);
            }
            catch (const BadLexicalCast&)
            {
                ZevLogV2::RootNode().Add(*ZevLogV2::g_warning,
                                         "DisableStackTraces '{}' is no boolean, ignored: stack traces stay enabled",
                                         *disable);
            }
        }
        g_stackTraceHook = new StackTraceHook{enabled};

        // The fallback is in place before the name is parsed, and the warning below prints the
        // mode that is really used.
        ThreadStackCaptureMode mode(ThreadStackCaptureMode::PerThreadControl);
        const std::string& modeName = config.m_threadStackCaptureMode.Value();
        if (!mode.FromString(modeName, false))
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_warning, "ThreadStackCaptureMode '{}' unknown, {} is used", modeName,
                                     mode.ToString());
        }
        return InstallStackTraceController(mode);
    }

    std::unique_ptr<Utils::IVirtualDestroy> InstallStackTraceController(ThreadStackCaptureMode mode)
    {
        // The hook holds one pointer and remembers no earlier one, so a second controller would
        // displace the first for good.
        ESS_ASSERT(ESS::g_pExceptionStackTraceHook == nullptr);

        auto controller = std::make_unique<StackTraceController>(mode);
        // ESS gets a plain pointer while ownership goes to the caller. Dropping the returned
        // holder destroys the controller at once, and its destructor clears the hook.
        ESS::g_pExceptionStackTraceHook = controller.get();
        return controller;
    }

    std::unique_ptr<Utils::IVirtualDestroy> InstallStackTraceControllerForTest()
    {
        return InstallStackTraceController(ThreadStackCaptureMode::PerThreadControl);
    }
}
