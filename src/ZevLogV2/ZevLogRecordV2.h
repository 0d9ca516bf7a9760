#pragma once
// ZevLogV2::LogRecord: one record on its way from a node to the directions:
// the tag's level and name, the writing node's full name ("R" for records of
// the root itself), the text, the local time with microseconds and the
// writing thread's id and registered name. A plain value, copied member by
// member (the re-entrancy queue and the memory store keep copies).

#include "Platform/PlatformThread.h"
#include "ZevLogV2/ZevLogLevelV2.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <string>

namespace ZevLogV2
{
    struct LogRecord
    {
        LogLevel m_level = 0;
        std::string m_tagName;
        std::string m_path;
        std::wstring m_text;
        boost::posix_time::ptime m_time;
        Platform::Thread::ThreadID m_threadId = nullptr;
        std::string m_threadName;
    };
}
