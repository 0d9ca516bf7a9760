#pragma once
// ZevLogV2::LogCoutOutput: the console device of the "cout" direction. Each
// text goes to the standard output as UTF-8 with a line end, flushed at
// once. It writes to the file descriptor itself, after flushing the C and
// C++ streams, so it works whatever orientation or locale the standard
// output stream has taken; a failed write is ignored.
//
// Called under the log root's lock, which orders the lines.

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

namespace ZevLogV2
{
    class LogCoutOutput : public IOutputDevice
    {
    public:
        void Write(const std::wstring& text) override;
    };
}
