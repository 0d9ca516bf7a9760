// Call objects: Utils::VirtualInvoke owns what it calls, Utils::ExecuterWrapper
// borrows it; either over an empty function is fatal when run.

#include "Utils/ExecuterWrapper.h"
#include "Utils/VirtualInvoke.h"

#include "Support/DeathTest.h"

#include <boost/function.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace
{
    TEST(CallObjects, OwningAndBorrowing)
    {
        int calls = 0;
        boost::function<void()> fn = [&calls] { ++calls; };

        // The call object owns a copy: later changes of fn do not reach it.
        std::unique_ptr<Utils::IVirtualInvoke> invoke = Utils::VirtualInvoke::Create(fn);
        // The wrapper borrows fn: it calls whatever fn holds when it runs.
        Utils::ExecuterWrapper<boost::function<void()>> wrapper(fn);
        Utils::IExecutor& executor = wrapper;

        fn = [&calls] { calls += 100; };
        invoke->Execute();
        EXPECT_EQ(calls, 1);
        executor.Execute();
        EXPECT_EQ(calls, 101);
        invoke->Execute();
        EXPECT_EQ(calls, 102);
    }

    TEST(CallObjectsDeathTest, EmptyFunctionIsFatal)
    {
        TestSupport::ExpectDeaths({
            {"call object made from an empty function",
             [] { Utils::VirtualInvoke::Create(boost::function<void()>())->Execute(); }, SIGTERM,
             testing::HasSubstr("boost::bad_function_call")},
            {"wrapper over an empty function",
             [] {
                 boost::function<void()> empty;
                 Utils::ExecuterWrapper<boost::function<void()>>(empty).Execute();
             },
             SIGTERM, testing::HasSubstr("boost::bad_function_call")},
        });
    }
}
