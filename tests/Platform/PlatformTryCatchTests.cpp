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

// The guarded run with passThrough runs the executor unguarded; without it,
// it is OsTryCatch's record.
TEST(TryCatchShared, PassThroughLetsExceptionsLeave)
{
    boost::function<void()> fail = [] { throw std::runtime_error("passes"); };
    Utils::ExecuterWrapper<boost::function<void()>> failing(fail);
    EXPECT_THROW(Platform::TryCatchShared(failing, true), std::runtime_error);
    const std::unique_ptr<Utils::ExceptionInfo> info = Platform::TryCatchShared(failing, false);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->ToString().find(L"' info 'passes'"), std::wstring::npos);

    int runs = 0;
    boost::function<void()> succeed = [&runs] { ++runs; };
    Utils::ExecuterWrapper<boost::function<void()>> succeeding(succeed);
    EXPECT_EQ(Platform::TryCatchShared(succeeding, true), nullptr);
    EXPECT_EQ(Platform::TryCatchShared(succeeding, false), nullptr);
    EXPECT_EQ(runs, 2);
}

TEST(OsTryCatchDeathTest, NonStdExceptionTerminates)
{
    for (Platform::OsTryCatchType type : c_types)
    {
        TestSupport::ExpectDeath([type] { GuardedRun([] { throw 7; }, type); }, SIGABRT, testing::_);
    }
}
