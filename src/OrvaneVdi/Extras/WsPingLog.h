#pragma once
// The output of the WebSocket ping test: the log node "WsPingTest" under the
// root (made on first use, kept until the process ends) and Output, which
// writes a line to the standard output (flushed) and logs it there at info
// level. Any thread.

#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <string>

namespace OrvaneVdi::Extras::WsPing
{
    ZevLogV2::Log& LogNode();
    void Output(const std::string& text);
}
