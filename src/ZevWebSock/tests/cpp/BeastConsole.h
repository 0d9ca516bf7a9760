#pragma once
// The console lines of the Beast-direct tools (WsBeastClient, WsBeastServer):
// each line goes to the log's root node with the tag "con" (warning level)
// and to the standard output (flushed), under the process-wide lock so that
// lines of several threads never mix.
//
// Any thread.

#include <string>

namespace ZevWebSock::tests
{
    void ConsoleLine(const std::string& text);
}
