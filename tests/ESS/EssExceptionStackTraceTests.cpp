// The throw functions and the recording of stack traces.

#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssThreadState.h"
#include "Support/HookSink.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>

namespace
{
    namespace Thrown
    {
        // A type of its own, so that a catch of Thrown::Error shows that the throw kept the static
        // type and did not slice it to ESS::Exception.
        class Error : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Carries an int, which the throw function takes as an extra argument after the location
        // and Value() gives back.
        class ValueError : public ESS::BaseExceptionT<int>
        {
        public:
            using ESS::BaseExceptionT<int>::BaseExceptionT;
        };

        // INoStackTrace is only a mark found by dynamic_cast. It does not keep an installed
        // provider from being asked for the trace.
        class QuietError : public ESS::Exception, public ESS::INoStackTrace
        {
        public:
            using ESS::Exception::Exception;
        };
    }

    bool EndsWith(const std::string& text, const std::string& tail)
    {
        // The size check must come first: with a shorter text the unsigned subtraction would wrap,
        // and compare would throw std::out_of_range.
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    TEST(ThrowFunctions, ThrowTheGivenTypeWithMessageLocationAndPayload)
    {
        // Built before the first throw, so that the record indexes below match the order of the
        // four throws.
        TestSupport::HookSink sink;

        // The constant and the throw share one source line so that __LINE__ and the location taken
        // by the macro are the same number.
        const int line = __LINE__; try { ESS_THROW(Thrown::Error, L"plain"); }
        catch (const Thrown::Error& e)
        {
            EXPECT_EQ(e.Msg(), L"plain");
            // Only the tail is compared, because the directory part of the file name depends on
            // how the build names its sources.
            EXPECT_TRUE(EndsWith(e.GetLocation().file, "EssExceptionStackTraceTests.cpp"));
            EXPECT_EQ(e.GetLocation().line, line);
            EXPECT_TRUE(e.Payload().empty());
        }

        try
        {
            ESS_THROW_PAYLOAD(Thrown::Error, L"with payload", boost::any(17));
        }
        catch (const Thrown::Error& e)
        {
            EXPECT_EQ(e.Msg(), L"with payload");
            ASSERT_FALSE(e.Payload().empty());
            // any_cast throws when the stored type is not int, so this checks the type of the
            // payload as well as its value.
            EXPECT_EQ(boost::any_cast<int>(e.Payload()), 17);
        }

        try
        {
            ESS::DoExceptionEx<Thrown::ValueError>(L"with value", ESS_HERE, 5);
        }
        catch (const Thrown::ValueError& e)
        {
            EXPECT_EQ(e.Msg(), L"with value");
            EXPECT_EQ(e.Value(), 5);
        }

        try
        {
            // Here the object exists before it is raised. The trace must be there by the time it
            // is caught, although no throw macro was used.
            ESS::TutException own(L"raised", ESS_HERE);
            ESS::RaiseException(own);
        }
        catch (const ESS::TutException& e)
        {
            EXPECT_EQ(e.Msg(), L"raised");
            EXPECT_FALSE(e.StackTrace().empty());
        }

        // Every throw passed the hooks, as its own dynamic type.
        const auto records = sink.Records();
        // Fatal on a mismatch, because the lines below index records 0 to 3.
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[0].typeName, typeid(Thrown::Error).name());
        EXPECT_EQ(records[1].typeName, typeid(Thrown::Error).name());
        EXPECT_EQ(records[2].typeName, typeid(Thrown::ValueError).name());
        EXPECT_EQ(records[3].typeName, typeid(ESS::TutException).name());
    }

    // Installs a stack-trace provider for a test and removes it after.
    class ProviderFixture : public testing::Test, public ESS::IExceptionStackTrace
    {
    protected:
        void SetUp() override { ESS::g_pExceptionStackTraceHook = this; }
        // The fixture object is itself the provider and dies after its test, so a pointer left
        // behind would dangle. The test without a provider also asserts that it is null.
        void TearDown() override { ESS::g_pExceptionStackTraceHook = nullptr; }

        std::string GetStackTrace(const ESS::BaseException& e) override
        {
            // A cast across to a sibling base: it gives null for an exception without the mark.
            m_sawNoStackTrace = dynamic_cast<const ESS::INoStackTrace*>(&e) != nullptr;
            return "provided trace\n";
        }

        // Starts false, so a true value proves that the provider was called, and with a marked
        // exception.
        bool m_sawNoStackTrace = false;
    };

    TEST_F(ProviderFixture, InstalledProviderGivesTheTrace)
    {
        try
        {
            ESS_THROW(Thrown::QuietError, L"quiet");
        }
        catch (const ESS::Exception& e)
        {
            EXPECT_EQ(e.StackTrace(), "provided trace\n");
            EXPECT_TRUE(m_sawNoStackTrace);
            // The trace is searched for within what(), under its heading, because other text comes
            // before it.
            EXPECT_NE(std::string(e.what()).find("\n* Stack trace *\nprovided trace\n"), std::string::npos);
        }
    }

    TEST(ThrowFunctions, WithoutProviderTheThreadsTraceIsRecorded)
    {
        ASSERT_EQ(ESS::g_pExceptionStackTraceHook.load(), nullptr);
        ESS::ExceptionStackTraceScopedDisabler disabled;   // matters only to a provider
        try
        {
            ESS_THROW(ESS::Exception, L"traced");
        }
        catch (const ESS::Exception& e)
        {
            EXPECT_FALSE(e.StackTrace().empty());
        }
    }

    TEST(StackTraceControl, ScopesNestAndFlagsArePerThread)
    {
        ASSERT_FALSE(ESS::ThreadStackTraceDisabled());
        {
            ESS::ExceptionStackTraceScopedDisabler outer;
            EXPECT_TRUE(ESS::ThreadStackTraceDisabled());

            // Starts true, so the check fails if the other thread never stores its own flag. The
            // join comes before the read, so the two threads do not race.
            bool otherThreadFlag = true;
            std::thread([&otherThreadFlag] { otherThreadFlag = ESS::ThreadStackTraceDisabled(); }).join();
            EXPECT_FALSE(otherThreadFlag);

            // Cleared by hand inside the outer scope, so that the inner one starts from false. Its
            // end must bring back that false, not the true which the outer scope had set.
            ESS::SetThreadStackTraceDisabled(false);
            {
                ESS::ExceptionStackTraceScopedDisabler inner;
                EXPECT_TRUE(ESS::ThreadStackTraceDisabled());
            }
            EXPECT_FALSE(ESS::ThreadStackTraceDisabled());
        }
        EXPECT_FALSE(ESS::ThreadStackTraceDisabled());

        // The opposite start: a scope entered with the flag already set must leave it set.
        ESS::SetThreadStackTraceDisabled(true);
        {
            ESS::ExceptionStackTraceScopedDisabler again;
        }
        EXPECT_TRUE(ESS::ThreadStackTraceDisabled());
        // No scope undoes the call made by hand above, and the flag would stay set for later tests
        // on this thread.
        ESS::SetThreadStackTraceDisabled(false);
    }
}
