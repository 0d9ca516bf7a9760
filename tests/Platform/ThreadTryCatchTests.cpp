// Platform::OsTryCatch: the guarded run returns nothing when the executor
// returns, a record of any std::exception it throws, and ends the process for
// anything else. Both catch types behave alike on this platform.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTryCatch.h"
#include "Utils/ExecuterWrapper.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <csignal>
#include <stdexcept>
#include <string>

namespace
{
    std::unique_ptr<Utils::ExceptionInfo> GuardedRun(boost::function<void()> fn, Platform::OsTryCatchType type)
    {
        Utils::ExecuterWrapper<boost::function<void()>> executor(fn);
        return Platform::OsTryCatch(executor, type);
    }

    const Platform::OsTryCatchType c_types[] = {Platform::TryCatchAlways, Platform::TryCatchDiagnostic};
}

TEST(OsTryCatch, CapturesWhatEscapes)
{
    const struct
    {
        const char* name;
        boost::function<void()> fn;
        bool caught;
        std::vector<std::wstring> parts;   // expected in the record's text
    } cases[] = {
        {"returns", [] {}, false, {}},
        {"std::exception", [] { throw std::runtime_error("plain failure"); }, true,
         {L"Exception type '", L"runtime_error", L"' info 'plain failure'"}},
        // The system's own exceptions keep their full report text.
        {"ESS::Exception", [] { ESS_THROW(ESS::Exception, L"own failure"); }, true,
         {L"Exception type '", L"\n>>>\nown failure\n<<<\n"}},
    };
    for (Platform::OsTryCatchType type : c_types)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type));
            const std::unique_ptr<Utils::ExceptionInfo> info = GuardedRun(c.fn, type);
            ASSERT_EQ(info != nullptr, c.caught);
            for (const std::wstring& part : c.parts)
            {
                EXPECT_NE(info->ToString().find(part), std::wstring::npos) << part;
            }
        }
    }
}

TEST(OsTryCatchDeathTest, NonStdExceptionTerminates)
{
    for (Platform::OsTryCatchType type : c_types)
    {
        TestSupport::ExpectDeath([type] { GuardedRun([] { throw 7; }, type); }, SIGABRT, testing::_);
    }
}
