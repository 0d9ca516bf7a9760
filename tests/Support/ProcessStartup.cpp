/*
 * Ties the application's start-up to GoogleTest's global environment. Register hands over the
 * single instance, SetUp builds the process state in a fixed order, and TearDown releases the
 * controller and the hook sink. The static functions work on that same instance.
 */
#include "Support/ProcessStartup.h"

#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

#include <string>
#include <vector>

namespace
{
    TestSupport::ProcessStartup* g_pInstance = nullptr;

    // The process's own arguments, as the kernel keeps them: GoogleTest has
    // removed its flags from the argv that main received by now.
    std::vector<std::string> OwnArguments()
    {
        // Each argument in this text ends with a zero byte, so "a\0b\0" gives "a" and "b" and the
        // loop stops when begin reaches 4.
        const std::string text = Utils::StringWithContentsOfFile("/proc/self/cmdline");
        std::vector<std::string> args;
        std::string::size_type begin = 0;
        while (begin < text.size())
        {
            const std::string::size_type end = text.find('\0', begin);
            args.push_back(text.substr(begin, end - begin));
            if (end == std::string::npos) break;
            begin = end + 1;
        }
        return args;
    }
}

namespace TestSupport
{
    bool ProcessStartup::Register()
    {
        // GoogleTest owns every environment it is given.
        testing::AddGlobalTestEnvironment(&Instance());
        return true;
    }

    ProcessStartup& ProcessStartup::Instance()
    {
        // Created on first use and not deleted here, because GoogleTest deletes it after Register.
        if (g_pInstance == nullptr) g_pInstance = new ProcessStartup();
        return *g_pInstance;
    }

    void ProcessStartup::SetStackTraceMode(AppUtils::ThreadStackCaptureMode mode)
    {
        ProcessStartup& self = Instance();
        // The old controller is destroyed before the new one is installed; a plain assignment
        // would install the new one first and destroy the old one after it.
        self.m_controller.reset();
        self.m_controller = AppUtils::InstallStackTraceController(mode);
    }

    const HookSink& ProcessStartup::Hooks()
    {
        // Valid only between SetUp and TearDown, while m_hooks holds a sink.
        return *Instance().m_hooks;
    }

    void ProcessStartup::SetUp()
    {
        std::vector<std::string> args = OwnArguments();
        std::vector<char*> argv;
        // The pointers refer into args, which must not change while argv is in use. The closing
        // null is not part of the count passed on.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        Utils::ExeName::Init(int(args.size()), argv.data(), Utils::CmdLineSplitter::c_rawSplitValue,
                             Utils::CmdLineSplitter::c_rawSplitValue);

        Utils::DelayInitHost::Inst().DoInit();
        m_controller = AppUtils::InstallStackTraceController(AppUtils::ThreadStackCaptureMode::PerThreadControl);
        m_hooks = std::make_unique<HookSink>();
    }

    void ProcessStartup::TearDown()
    {
        m_hooks.reset();
        m_controller.reset();
    }
}
