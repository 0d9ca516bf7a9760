// Utils::details::VirtDestroyHolder: its function runs before the value it
// holds goes; a function that throws ends the process.

#include "Utils/FuncRAII.h"
#include "Utils/VirtDestroyHolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Journal = std::vector<std::string>;

    // Records its own destruction in a journal, which shows when the holder lets go of it. The
    // journal is only pointed to and must outlive the value.
    struct Value
    {
        Value(Journal& journal, int n) : journal(&journal), n(n) {}
        // Clears the source so that only the last owner writes an entry; otherwise the temporary
        // passed to the holder would report itself too early.
        Value(Value&& other) noexcept : journal(other.journal), n(other.n) { other.journal = nullptr; }
        ~Value()
        {
            if (journal != nullptr)
            {
                journal->push_back("value " + std::to_string(n));
            }
        }
        Journal* journal;
        int n;
    };

    TEST(VirtDestroyHolderTest, FunctionRunsBeforeTheValueGoes)
    {
        struct Case
        {
            const char* name;
            bool withFunction;
            bool movedIn;
            Journal expected;
        };
        const Case cases[] = {
            {"function then value", true, false, {"function", "value 7"}},
            {"moved-in value", true, true, {"function", "value 7"}},
            {"empty function: value only", false, false, {"value 7"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Journal journal;
            // Stays empty unless the case asks for a function, and the holder must then skip the
            // call.
            boost::function<void()> fn;
            if (c.withFunction)
            {
                fn = [&journal] { journal.push_back("function"); };
            }
            // Held through the interface, so reset() reaches the value only by way of the virtual
            // destructor.
            std::unique_ptr<Utils::IVirtualDestroy> holder;
            if (c.movedIn)
            {
                // Here a finished value is moved into the holder; the other branch passes the
                // constructor arguments for the holder to build it from.
                holder = std::make_unique<Utils::details::VirtDestroyHolder<Value>>(fn, Value(journal, 7));
            }
            else
            {
                holder = std::make_unique<Utils::details::VirtDestroyHolder<Value>>(fn, journal, 7);
            }
            // Neither the function nor a value's destructor may have run yet, not even for the
            // moved-from temporary.
            EXPECT_TRUE(journal.empty());
            holder.reset();
            EXPECT_EQ(journal, c.expected);
        }
    }

    // A scope guard held as the value: the owner's clean-up function runs when
    // the holder goes, after the holder's own function.
    TEST(VirtDestroyHolderTest, HeldScopeGuardRunsAfterTheHoldersFunction)
    {
        using Holder = Utils::details::VirtDestroyHolder<Utils::FuncRAII>;
        Journal journal;
        // The first function belongs to the holder; the second is passed on to construct the
        // guard.
        std::unique_ptr<Utils::IVirtualDestroy> holder = std::make_unique<Holder>(
            [&journal] { journal.push_back("holder"); }, [&journal] { journal.push_back("clean-up"); });
        EXPECT_TRUE(journal.empty());
        holder.reset();
        // The extra parentheses keep the macro from splitting the list at its comma.
        EXPECT_EQ(journal, (Journal{"holder", "clean-up"}));
    }

    void ThrowingCleanUp()
    {
        throw std::runtime_error("clean-up");
    }

    TEST(VirtDestroyHolderDeathTest, ThrowingFunctionTerminates)
    {
        // The holder goes at the closing brace, where its function throws out of a destructor.
        // That leads to std::terminate and SIGABRT, so no handler around the holder could catch
        // the exception. EXPECT_EXIT runs this in a child process.
        EXPECT_EXIT({ Utils::details::VirtDestroyHolder<int> holder(&ThrowingCleanUp, 0); },
                    testing::KilledBySignal(SIGABRT), testing::HasSubstr("terminate"));
    }
}
