/*
 * Writes a line to the log and then to standard output within one hold of the global mutex, so
 * both outputs show the lines in the same order.
 */
#include "ZevWebSock/tests/cpp/BeastConsole.h"

#include "Utils/GlobalMutexScope.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <iostream>

namespace ZevWebSock::tests
{
    namespace
    {
        const ZevLogV2::Tag g_consoleTag(ZevLogV2::LogLevel(5), "con");
    }

    void ConsoleLine(const std::string& text)
    {
        const Utils::GlobalMutexScope lock;
        ZevLogV2::RootNode().Add(g_consoleTag, text.c_str());
        std::cout << text << std::endl;
    }
}
