// The failure hook of a network run: it takes only a self-test failure, and
// only once the run's completion flag is armed; then it keeps a copy of the
// latest failure and ends the runner's wait.

#include "ESS/ErrorsSubsystem.h"
#include "Tests/ZevNetTests/TestParams.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
    // A runner's view that the hook never touches.
    class NoRunner : public iCore::IThreadRunner
    {
    public:
        iCore::MsgThread& getThread() override { throw std::logic_error("not used"); }
        Utils::AtomicInt& getCompletedFlag() override { throw std::logic_error("not used"); }
        void ResetWatchDog() override {}
    };

    ESS::TutException Failure(const wchar_t* text)
    {
        return ESS::TutException(text, ESS_HERE);
    }

    TEST(TutHook, TakesOnlyArmedSelfTestFailures)
    {
        const ESS::TutException failure = Failure(L"baExpected == ba");
        const std::runtime_error other("other");
        const ESS::Exception essError(L"not a self-test failure", ESS_HERE);
        struct Case
        {
            const char* name;
            const std::exception* e;
            bool armed;
            bool taken;
        };
        // Each of the first four rows breaks exactly one condition: no exception, the wrong type
        // twice, or no armed flag. Only the last row meets them all, so a missing check in the
        // hook points to its row.
        const Case cases[] = {
            {"no exception", nullptr, true, false},
            {"a standard exception", &other, true, false},
            {"another system exception", &essError, true, false},
            {"a failure before the flag is armed", &failure, false, false},
            {"an armed failure", &failure, true, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ZevNetTests::TutHook hook;
            Utils::AtomicInt flag;
            // When not armed, the hook keeps the pointer it was constructed with. The local flag
            // is then unknown to it and must still read 0 below.
            if (c.armed)
            {
                hook.m_completedFlag = &flag;
            }
            NoRunner runner;
            bool handled = false;
            hook.OnThreadException(runner, c.e, &handled);
            // The three results must agree: a taken failure is marked handled, sets the flag to 1
            // and is stored, while a refused one leaves all three as they were.
            EXPECT_EQ(handled, c.taken);
            EXPECT_EQ(flag.AtomicLoad(), c.taken ? 1 : 0);
            // An ASSERT, because the message check below dereferences m_exception.
            ASSERT_EQ(bool(hook.m_exception), c.taken);
            if (c.taken)
            {
                EXPECT_EQ(hook.m_exception->Msg(), L"baExpected == ba");
            }
        }
    }

    TEST(TutHook, KeepsTheLatestFailureAndIgnoresPoolExceptions)
    {
        ZevNetTests::TutHook hook;
        Utils::AtomicInt flag;
        hook.m_completedFlag = &flag;
        NoRunner runner;
        bool handled = false;
        const ESS::TutException first = Failure(L"first");
        const ESS::TutException second = Failure(L"second");
        hook.OnThreadException(runner, &first, &handled);
        // The flag is already 1 and handled already true from the first call, yet the second
        // failure must still replace the first.
        hook.OnThreadException(runner, &second, &handled);
        ASSERT_TRUE(hook.m_exception);
        EXPECT_EQ(hook.m_exception->Msg(), L"second");

        // A new hook and a new result variable are needed, since the earlier ones already hold a
        // failure. The flag is shared and already 1, so it is not checked here.
        bool poolHandled = false;
        ZevNetTests::TutHook fresh;
        fresh.m_completedFlag = &flag;
        fresh.OnThreadPoolException(runner, &first, &poolHandled);
        EXPECT_FALSE(poolHandled);
        EXPECT_FALSE(fresh.m_exception);
    }
}
