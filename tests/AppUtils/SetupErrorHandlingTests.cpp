// The stack-trace controller in its three modes, installed through the
// process start-up that this binary opts into, and the start-up itself.

#include "AppUtils/SetupErrorHandling.h"

#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssThreadState.h"
#include "Support/ProcessStartup.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

namespace
{
    // Runs during static initialisation, ahead of the tests. The variable exists only to give the
    // call a place at namespace scope.
    const bool g_startup = TestSupport::ProcessStartup::Register();

    using AppUtils::ThreadStackCaptureMode;
    using testing::HasSubstr;

    // An exception with the INoStackTrace mark. It gets no trace when threads control the capture,
    // but AlwaysOn overrides the mark.
    class QuietError : public ESS::Exception, public ESS::INoStackTrace
    {
    public:
        using ESS::Exception::Exception;
    };

    // Each test leaves the controller as the start-up made it.
    class StackTraceController : public testing::Test
    {
    protected:
        void TearDown() override
        {
            // The mode holds for the whole process, so a changed one would leak into later tests.
            // TearDown also runs after a fatal failure in the test body.
            TestSupport::ProcessStartup::SetStackTraceMode(ThreadStackCaptureMode::PerThreadControl);
        }

        // Whether an exception of type T made now gets a stack trace.
        template<class T>
        static bool Traced(bool threadDisabled)
        {
            // The optional lets the disabler be created on a condition and still live to the end
            // of the function. In a plain if block it would be gone before the trace is taken.
            std::optional<ESS::ExceptionStackTraceScopedDisabler> disabler;
            if (threadDisabled) disabler.emplace();
            T e(L"msg", ESS_HERE);
            // The exception is made but not thrown, so the controller is asked directly here.
            ESS::SetExceptionStackTrace(e);
            return !e.StackTrace().empty();
        }
    };

    TEST_F(StackTraceController, EachModeDecidesWhichExceptionsCarryATrace)
    {
        // With PerThreadControl a disabled thread loses the traces of ordinary exceptions, but
        // assertions keep theirs. The other two modes give the same answer in every column,
        // whatever the type or the thread.
        const struct
        {
            ThreadStackCaptureMode mode;
            bool assertion, exception, noStackTrace, exceptionOnDisabledThread, assertionOnDisabledThread;
        } cases[] =
        {
            {ThreadStackCaptureMode::PerThreadControl, true, true, false, false, true},
            {ThreadStackCaptureMode::AlwaysOn, true, true, true, true, true},
            {ThreadStackCaptureMode::AlwaysOff, false, false, false, false, false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.mode.ToString());
            TestSupport::ProcessStartup::SetStackTraceMode(c.mode);
            EXPECT_EQ(Traced<ESS::Assertion>(false), c.assertion);
            EXPECT_EQ(Traced<ESS::Exception>(false), c.exception);
            EXPECT_EQ(Traced<QuietError>(false), c.noStackTrace);
            EXPECT_EQ(Traced<ESS::Exception>(true), c.exceptionOnDisabledThread);
            EXPECT_EQ(Traced<ESS::Assertion>(true), c.assertionOnDisabledThread);
        }
    }

    TEST_F(StackTraceController, ThrownExceptionsGoThroughTheControllerAndTheHook)
    {
        TestSupport::ProcessStartup::SetStackTraceMode(ThreadStackCaptureMode::AlwaysOff);
        // Records from earlier throws may already be there, so the test compares with this number
        // and not with zero.
        const std::size_t before = TestSupport::ProcessStartup::Hooks().Records().size();
        try
        {
            ESS_THROW(ESS::Exception, L"thrown without a trace");
            // FAIL returns from the test, so a throw that did not happen cannot reach the checks
            // on the records.
            FAIL() << "not thrown";
        }
        catch (const ESS::Exception& e)
        {
            EXPECT_EQ(e.StackTrace(), "");
            // The text of the exception must leave out the heading too, not show it over an empty
            // trace.
            EXPECT_THAT(e.what(), testing::Not(HasSubstr("* Stack trace *")));
        }
        const auto records = TestSupport::ProcessStartup::Hooks().Records();
        // One throw gives one record even with traces off. The check must stop the test on
        // failure, since back() needs an element.
        ASSERT_EQ(records.size(), before + 1);
        EXPECT_EQ(records.back().msg, L"thrown without a trace");
    }

    TEST(StackTraceControllerDeathTest, SecondControllerIsFatal)
    {
        // The start-up has already installed a controller, so the hook is taken and the assertion
        // ends the process. EXPECT_EXIT runs this in a child, which leaves the controller of the
        // test process as it was.
        EXPECT_EXIT(AppUtils::InstallStackTraceController(ThreadStackCaptureMode::AlwaysOn),
                    testing::KilledBySignal(SIGTERM), HasSubstr(">>>\nESS::g_pExceptionStackTraceHook == nullptr\n<<<"));
    }

    // The start-up ran the deferred initialisers once and knows the program.
    TEST(ProcessStartupDeathTest, StartupRanOnceInEveryProcess)
    {
        EXPECT_THAT(Utils::ExeName::Instance().ExePathRaw(), HasSubstr("AppUtilsTests"));
        // The start-up has called DoInit already, so this further call fails on m_initDone. The
        // message thus proves that the first call took place.
        EXPECT_EXIT(Utils::DelayInitHost::Inst().DoInit(), testing::KilledBySignal(SIGTERM),
                    HasSubstr(">>>\n!m_initDone\n<<<"));
    }
}
