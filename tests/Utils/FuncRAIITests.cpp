// Utils::FuncRAII: the scope guard runs its function on every way out of the
// scope; an empty function, or one that throws, ends the process.

#include "Utils/FuncRAII.h"

#include <boost/function.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <stdexcept>

namespace
{
    TEST(FuncRAII, RunsOnEveryWayOutOfTheScope)
    {
        int runs = 0;
        {
            Utils::FuncRAII guard([&runs] { ++runs; });
            EXPECT_EQ(runs, 0);
        }
        EXPECT_EQ(runs, 1);

        try
        {
            Utils::FuncRAII guard([&runs] { ++runs; });
            throw std::runtime_error("leave");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(runs, 2);

        std::unique_ptr<Utils::IVirtualDestroy> owned = std::make_unique<Utils::FuncRAII>([&runs] { ++runs; });
        owned.reset();
        EXPECT_EQ(runs, 3);
    }

    TEST(FuncRAIIDeathTest, MisuseIsFatal)
    {
        EXPECT_EXIT(Utils::FuncRAII(boost::function<void ()>()), testing::KilledBySignal(SIGTERM),
                    testing::HasSubstr(">>>\nm_fn\n<<<"));
        EXPECT_DEATH(Utils::FuncRAII([] { throw std::runtime_error("in destructor"); }), "");
    }
}
