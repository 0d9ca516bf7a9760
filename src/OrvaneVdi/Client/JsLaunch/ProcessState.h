#pragma once
// OrvaneVdi::Client::ProcessState: the state of the launched local media
// application as its launcher last saw it. A plain value.

#include "ZevMeta/ZevMetaEnum.h"

namespace OrvaneVdi::Client
{
    class ProcessState : public Utils::ComparableT<ProcessState>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            NotRunning = 0,     // no process: not started, or it has ended
            Starting = 1,       // started, not yet seen alive by a poll
            Running = 2,        // a poll found the process alive
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"NotRunning", "Starting", "Running"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {NotRunning, Starting, Running};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(ProcessState)
    };
}
