#include "ZevWebSock/tests/cpp/BeastConsole.h"

#include "Utils/Mutexed.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <iostream>

namespace ZevWebSock::tests
{
    namespace
    {
        const ZevLogV2::Tag g_consoleTag(ZevLogV2::LogLevel(5), "con");

        // The process-wide mutex for one scope, released however it is left.
        struct GlobalMutexScope
        {
            GlobalMutexScope() { Utils::GlobalMutextLock(); }
            ~GlobalMutexScope() { Utils::GlobalMutextUnlock(); }
            GlobalMutexScope(const GlobalMutexScope&) = delete;
            GlobalMutexScope& operator=(const GlobalMutexScope&) = delete;
        };
    }

    void ConsoleLine(const std::string& text)
    {
        const GlobalMutexScope lock;
        ZevLogV2::RootNode().Add(g_consoleTag, text.c_str());
        std::cout << text << std::endl;
    }
}
