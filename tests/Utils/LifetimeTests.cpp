// Small lifetime utilities: owner lists and holders (destruction order), call
// objects (owning and borrowing), the shared one-argument callable and the
// deletion of owned message parameters.

#include "Utils/DeleteIfPointer.h"
#include "Utils/ExecuterWrapper.h"
#include "Utils/MethodBindArg.h"
#include "Utils/VirtDestroyHolder.h"
#include "Utils/VirtDestroyList.h"
#include "Utils/VirtualInvoke.h"

#include "Support/DeathTest.h"

#include <boost/function.hpp>
#include <boost/ptr_container/exception.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using testing::HasSubstr;

    using Journal = std::vector<std::string>;

    // Writes its name into the journal when destroyed, and can hand a new
    // object to a list from its destructor.
    class Tracked : public Utils::IVirtualDestroy
    {
    public:
        // The journal is held by reference and must outlive the object, as the destructor still
        // writes to it. Without a third argument the object adds nothing when it dies.
        Tracked(Journal& journal, std::string name, Utils::VirtDestroyList* addOnDestroy = nullptr)
            : m_journal(journal), m_name(std::move(name)), m_addOnDestroy(addOnDestroy)
        {
        }

        ~Tracked() override
        {
            // The name is written before the new object is handed over, so the journal shows the
            // parent ahead of its late child.
            m_journal.push_back(m_name);
            if (m_addOnDestroy != nullptr)
            {
                // Runs while the list may itself be in the middle of its destruction. The late
                // object gets no list of its own, so the chain ends after one step.
                m_addOnDestroy->Add(std::make_unique<Tracked>(m_journal, m_name + "/late"));
            }
        }

    private:
        Journal& m_journal;
        std::string m_name;
        // Borrowed, never deleted here.
        Utils::VirtDestroyList* m_addOnDestroy;
    };

    // ------------------------------------------------------------------------

    TEST(VirtDestroyListTest, DestroysNewestFirst)
    {
        struct Case
        {
            const char* name;
            std::vector<std::string> added;
            int addsOnDestroy;    // index of the object that adds one when destroyed, or -1
            Journal expected;
        };
        // In the last row 3 goes first, then 2 writes its name and adds 2/late. That is now the
        // newest object, so it goes before 1.
        const Case cases[] = {
            {"empty", {}, -1, {}},
            {"three", {"1", "2", "3"}, -1, {"3", "2", "1"}},
            {"added while destroying goes next", {"1", "2", "3"}, 1, {"3", "2", "2/late", "1"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Declared outside the inner block, because the destructors write to it when that
            // block ends.
            Journal journal;
            {
                auto list = std::make_unique<Utils::VirtDestroyList>();
                for (std::size_t i = 0; i < c.added.size(); ++i)
                {
                    // The index is cast to int so that -1 matches no position; compared as
                    // unsigned it would be a huge number.
                    Utils::VirtDestroyList* adds = static_cast<int>(i) == c.addsOnDestroy ? list.get() : nullptr;
                    list->Add(std::make_unique<Tracked>(journal, c.added[i], adds));
                }
                // Owned through the type-erased handle, as entries return it.
                std::unique_ptr<Utils::IVirtualDestroy> handle = std::move(list);
                // Passing the list on to the base-type handle must not destroy any of its objects.
                EXPECT_TRUE(journal.empty());
            }
            EXPECT_EQ(journal, c.expected);
        }
    }

    TEST(VirtDestroyListTest, NullObjectIsRefused)
    {
        Journal journal;
        {
            Utils::VirtDestroyList list;
            list.Add(std::make_unique<Tracked>(journal, "1"));
            try
            {
                // The refusal is an exception from the Boost pointer container, whose text is
                // checked below.
                list.Add(nullptr);
                ADD_FAILURE() << "a null object was accepted";
            }
            catch (const boost::bad_pointer& e)
            {
                EXPECT_STREQ(e.what(), "Null pointer in 'push_back()'");
            }
            // The refused null must leave the list usable: both real objects are destroyed in the
            // usual order, with no trace of the null between them.
            list.Add(std::make_unique<Tracked>(journal, "2"));
        }
        EXPECT_EQ(journal, (Journal{"2", "1"}));
    }

    // ------------------------------------------------------------------------

    struct Value
    {
        Value(Journal& journal, int n) : journal(&journal), n(n) {}
        // Clears the source's journal, so that only the object that finally holds the value writes
        // when destroyed. Otherwise the moved-in case would log "value 7" twice.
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
            // Starts out empty and stays so in the last row, where the holder must skip the call
            // rather than fail on it.
            boost::function<void()> fn;
            if (c.withFunction)
            {
                fn = [&journal] { journal.push_back("function"); };
            }
            std::unique_ptr<Utils::IVirtualDestroy> holder;
            if (c.movedIn)
            {
                // The temporary Value is destroyed at the end of this statement, but silently
                // since it was moved from. That is why the journal is still empty below.
                holder = std::make_unique<Utils::details::VirtDestroyHolder<Value>>(fn, Value(journal, 7));
            }
            else
            {
                // Here the arguments after the function are those of Value's own constructor, so
                // the value is built from them without a Value being passed in.
                holder = std::make_unique<Utils::details::VirtDestroyHolder<Value>>(fn, journal, 7);
            }
            EXPECT_TRUE(journal.empty());
            holder.reset();
            EXPECT_EQ(journal, c.expected);
        }
    }

    TEST(VirtDestroyHolderTest, DoNothingHolder)
    {
        std::unique_ptr<Utils::IVirtualDestroy> holder =
            std::make_unique<Utils::details::VirtDestroyHolder<int>>(boost::function<void()>(), 0);
        // With neither a function nor a value that needs cleaning up, destruction must simply
        // finish.
        holder.reset();
    }

    // ------------------------------------------------------------------------

    TEST(CallObjects, OwningAndBorrowing)
    {
        int calls = 0;
        boost::function<void()> fn = [&calls] { ++calls; };

        // The call object owns a copy: later changes of fn do not reach it.
        std::unique_ptr<Utils::IVirtualInvoke> invoke = Utils::VirtualInvoke::Create(fn);
        // The wrapper borrows fn: it calls whatever fn holds when it runs.
        Utils::ExecuterWrapper<boost::function<void()>> wrapper(fn);
        Utils::IExecutor& executor = wrapper;

        // Assigns to the same variable, so the wrapper sees the new function while the call object
        // keeps its copy. The count then goes 0 + 1 = 1, 1 + 100 = 101, 101 + 1 = 102.
        fn = [&calls] { calls += 100; };
        invoke->Execute();
        EXPECT_EQ(calls, 1);
        executor.Execute();
        EXPECT_EQ(calls, 101);
        invoke->Execute();
        EXPECT_EQ(calls, 102);
    }

    // A global, because RecordText is a plain function and cannot capture a local list.
    std::vector<std::string> g_texts;
    void RecordText(std::string text)
    {
        g_texts.push_back(text + "!");
    }

    TEST(MethodBindArgTest, CopiesCallTheSameFunction)
    {
        // The global keeps its content between runs in one process, so a repeated run would
        // otherwise see old texts.
        g_texts.clear();
        const Utils::MethodBindArg<std::string> bound(&RecordText);
        const Utils::MethodBindArg<std::string> copy = bound;
        // Has no target until the assignment. Calling it before that would end the process, as the
        // death test below shows.
        Utils::MethodBindArg<std::string> assigned;
        assigned = copy;
        bound("a");
        copy("b");
        assigned("c");
        EXPECT_EQ(g_texts, (std::vector<std::string>{"a!", "b!", "c!"}));
    }

    // ------------------------------------------------------------------------

    TEST(TryDeletePointerTest, DeletesOrThrows)
    {
        Journal journal;
        // The call takes ownership: the object is gone when it returns, so it must not be deleted
        // again.
        Utils::Detail::TryDeletePointer::Do(new Tracked(journal, "param"));
        EXPECT_EQ(journal, (Journal{"param"}));

        Tracked* none = nullptr;
        try
        {
            Utils::Detail::TryDeletePointer::Do(none);
            ADD_FAILURE() << "a null pointer was accepted";
        }
        catch (const ESS::TutException& e)
        {
            // The message is the text of the condition that did not hold.
            EXPECT_EQ(e.Msg(), L"p != 0");
            EXPECT_THAT(e.Location(), HasSubstr("src/Utils/DeleteIfPointer"));
        }
    }

    // ------------------------------------------------------------------------
    // Empty functions and failing clean-ups end the process.

    TEST(LifetimeDeathTest, EmptyCallIsFatal)
    {
        // Each entry gives a label, the code to run, the signal that must end the process and the
        // text its output must contain. Nothing is thrown to the caller in these cases, so an
        // ordinary EXPECT_THROW could not check them.
        TestSupport::ExpectDeaths({
            {"call object made from an empty function",
             [] { Utils::VirtualInvoke::Create(boost::function<void()>())->Execute(); }, SIGTERM,
             HasSubstr("boost::bad_function_call")},
            {"wrapper over an empty function",
             [] {
                 // A named variable, because the wrapper only borrows the function, which must
                 // still exist when Execute runs.
                 boost::function<void()> empty;
                 Utils::ExecuterWrapper<boost::function<void()>>(empty).Execute();
             },
             SIGTERM, HasSubstr("boost::bad_function_call")},
            {"one-argument callable without a target",
             [] { Utils::MethodBindArg<std::string>()("x"); }, SIGTERM, HasSubstr("m_call != 0")},
        });
    }

    void ThrowingCleanUp()
    {
        throw std::runtime_error("clean-up");
    }

    TEST(LifetimeDeathTest, ThrowingHolderFunctionTerminates)
    {
        // The holder dies at the closing brace, and the function throws from within its
        // destructor. An exception may not leave a destructor that is noexcept, as destructors are
        // by default, so std::terminate aborts the process. Hence SIGABRT here and not SIGTERM as
        // above.
        EXPECT_EXIT({ Utils::details::VirtDestroyHolder<int> holder(&ThrowingCleanUp, 0); },
                    testing::KilledBySignal(SIGABRT), HasSubstr("terminate"));
    }
}
