#include "AppUtils/SetupErrorHandling.h"

#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssThreadState.h"
#include "Platform/PlatformStackTrace.h"

namespace
{
    using AppUtils::ThreadStackCaptureMode;

    class StackTraceController : public ESS::IExceptionStackTrace, public Utils::IVirtualDestroy
    {
    public:
        explicit StackTraceController(ThreadStackCaptureMode mode) : m_mode(mode) {}

        ~StackTraceController() override
        {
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
            switch (m_mode)
            {
            case ThreadStackCaptureMode::AlwaysOn:
                return true;
            case ThreadStackCaptureMode::AlwaysOff:
                return false;
            case ThreadStackCaptureMode::PerThreadControl:
                break;
            }
            if (dynamic_cast<const ESS::Assertion*>(&e) != nullptr) return true;
            return dynamic_cast<const ESS::INoStackTrace*>(&e) == nullptr && !ESS::ThreadStackTraceDisabled();
        }

        const ThreadStackCaptureMode m_mode;
    };
}

namespace AppUtils
{
    std::unique_ptr<Utils::IVirtualDestroy> SetupErrorHandling(ThreadStackCaptureMode mode)
    {
        ESS_ASSERT(ESS::g_pExceptionStackTraceHook == nullptr);

        auto controller = std::make_unique<StackTraceController>(mode);
        ESS::g_pExceptionStackTraceHook = controller.get();
        return controller;
    }
}
