/*
 * Ties each kind of crash to a number, which Crasher::DoCrash switches on, and to a name, which
 * the configuration uses and Crasher::Info lists.
 */
#pragma once
// CrashReporterTestUtils::CrashType: the ways the crash simulator can end the
// process. A plain value; any thread may use its own copy.

#include "ZevMeta/ZevMetaEnum.h"

namespace CrashReporterTestUtils
{
    class CrashType : public Utils::ComparableT<CrashType>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            Assert = 0,
            AV = 1,
            Std = 2,
            ESS = 3,
            UDT = 4,
            InsideQt = 5,
            StackOverflow = 6,
            // Writes to a log node whose destructor has already run.
            LogAlive = 7,
            OutOfMem = 8,
            // Runs g_pDoubleOutOfMem when it is set, otherwise the same as OutOfMem.
            DoubleOutOfMem = 9,
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            // Names and values are matched by position. A new kind needs an entry at the same
            // index in both arrays, a higher count in g_info and a case in Crasher::DoCrash.
            static constexpr const char* g_names[] = {"Assert",   "AV",            "std",      "ESS",      "UDT",
                                                      "InsideQt", "StackOverflow", "LogAlive", "OutOfMem", "DoubleOutOfMem"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {Assert,   AV,            Std,      ESS,      UDT,
                                                                 InsideQt, StackOverflow, LogAlive, OutOfMem, DoubleOutOfMem};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 10};
            return g_info;
        }

        ZEV_SMART_ENUM(CrashType)
    };
}
