#include "OrvaneVdi/Extras/WsPingLog.h"

#include "ZevLogV2/ZevLogRootV2.h"

#include <iostream>

namespace OrvaneVdi::Extras::WsPing
{
    ZevLogV2::Log& LogNode()
    {
        // Kept until the process ends: log records may come from any thread
        // until then.
        static ZevLogV2::Log* const node = new ZevLogV2::Log(ZevLogV2::RootNode(), "WsPingTest");
        return *node;
    }

    void Output(const std::string& text)
    {
        std::cout << text << std::endl;
        LogNode().Add(*ZevLogV2::g_info, text.c_str());
    }
}
