// Utils::ManagedList: what an owning list deletes (and a non-owning one
// leaves), null slots where they are allowed, replacement, and the fatal
// misuse checks with their texts.

#include "Support/DeathTest.h"
#include "Utils/ManagedList.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    // Exercises a list of raw pointers through what shows from outside: its texts, its size and
    // the number of objects still alive. Items flattens a list into plain strings, with "<null>"
    // for an empty slot, so that whole contents compare in one expectation. Fill puts freshly
    // allocated strings into a list, and Counted keeps a shared tally that reveals deletions.
    // Misuse cases are handed to ExpectDeaths as lambdas, each paired with SIGTERM and the text of
    // the condition that must fail.
    std::vector<std::string> Items(const Utils::ManagedList<std::string>& list)
    {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < list.Size(); ++i)
        {
            items.push_back(list[i] == nullptr ? "<null>" : *list[i]);
        }
        return items;
    }

    // Nothing here frees the strings, so the list passed in has to be an owning one.
    void Fill(Utils::ManagedList<std::string>& list, const std::vector<std::string>& items)
    {
        for (const std::string& item : items)
        {
            list.Add(new std::string(item));
        }
    }

    // An object that counts how many of its kind are alive; deleted through
    // its base like the polymorphic items the lists hold.
    struct CountedBase
    {
        // The list deletes through CountedBase pointers. Without a virtual destructor that would
        // be undefined behaviour, and the tally in Counted could not be relied on.
        virtual ~CountedBase() = default;
    };

    struct Counted : CountedBase
    {
        static int alive;
        Counted() { ++alive; }
        ~Counted() override { --alive; }
    };
    int Counted::alive = 0;

    TEST(ManagedList, OwningListDeletesWhatItDrops)
    {
        {
            // The first flag makes the list own its items, the second allows null slots.
            Utils::ManagedList<CountedBase> list(true, false);
            for (int i = 0; i < 4; ++i)
            {
                list.Add(new Counted);
            }
            EXPECT_EQ(Counted::alive, 4);
            // The end of the range is exclusive: slots 1 and 2 go, so four items become two.
            list.DeleteRange(1, 3);
            EXPECT_EQ(list.Size(), 2u);
            EXPECT_EQ(Counted::alive, 2);
            list.Resize(2);
            EXPECT_EQ(Counted::alive, 2);
            // The new object raises the tally to 3 and deleting the replaced one brings it back to
            // 2.
            list.Set(1, new Counted);
            EXPECT_EQ(Counted::alive, 2);
            // With true the slot goes along with its item, so the size drops too.
            list.DoDelete(0, true);
            EXPECT_EQ(list.Size(), 1u);
            EXPECT_EQ(Counted::alive, 1);
        }
        EXPECT_EQ(Counted::alive, 0);

        // A list that does not own its items leaves them alone.
        Counted kept;
        Counted other;
        {
            // The view points at objects on the stack, which must not be deleted. Replacement,
            // Resize(0) and the destructor each drop a pointer here, and both objects must
            // survive.
            Utils::ManagedList<CountedBase> view(false, false);
            view.Add(&kept);
            view.Set(0, &other);
            view.Resize(0);
            view.Add(&kept);
        }
        EXPECT_EQ(Counted::alive, 2);
    }

    TEST(ManagedList, EdgeCases)
    {
        // Resize to the current size does nothing, even without null slots.
        Utils::ManagedList<std::string> list(true, false);
        Fill(list, {"a", "b", "c"});
        list.Resize(3);
        EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));

        // Range deletion keeps the order of what stays.
        Utils::ManagedList<std::string> abcd(true, false);
        Fill(abcd, {"a", "b", "c", "d"});
        abcd.DeleteRange(1, 3);
        EXPECT_EQ(Items(abcd), (std::vector<std::string>{"a", "d"}));
        // An empty range is accepted while its start is a valid index. The same kind of range
        // starting at the size is fatal, as a misuse case below shows.
        abcd.DeleteRange(0, 0);
        EXPECT_EQ(abcd.Size(), 2u);

        // Resize(0) empties, also an empty list.
        list.Resize(0);
        EXPECT_EQ(list.Size(), 0u);
        list.Resize(0);
        EXPECT_EQ(list.Size(), 0u);

        // DoDelete without erase keeps a null slot where nulls are allowed.
        Utils::ManagedList<std::string> slots(true, true);
        slots.Resize(5);
        EXPECT_EQ(Items(slots), std::vector<std::string>(5, "<null>"));
        slots.Set(2, new std::string("x"));
        // Five slots from Resize, two from here and one from Add(nullptr) make the expected eight.
        slots.AddEmptyItems(2);
        slots.Add(nullptr);
        EXPECT_EQ(slots.Size(), 8u);
        EXPECT_EQ(Items(slots)[2], "x");
        slots.DoDelete(2, false);
        EXPECT_EQ(slots.Size(), 8u);
        EXPECT_EQ(slots[2], nullptr);
        slots.Set(3, new std::string("y"));
        slots.Set(3, nullptr);
        slots.Resize(1);
        EXPECT_EQ(Items(slots), std::vector<std::string>{"<null>"});
    }

    TEST(ManagedList, SettingTheSameItemKeepsIt)
    {
        Utils::ManagedList<std::string> list(true, false);
        std::string* item = new std::string("kept");
        list.Add(item);
        // Set normally deletes the item it replaces. When old and new are the same pointer it must
        // not, or the slot would refer to freed memory.
        list.Set(0, item);
        ASSERT_EQ(list[0], item);
        EXPECT_EQ(*list[0], "kept");
    }

    TEST(ManagedList, MisuseIsFatal)
    {
        // Requires the condition's text first and the source path after it in the output.
        const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text, "src/Utils/ManagedList"}); };
        TestSupport::ExpectDeaths({
            {"index equal to size", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.Add(new std::string("a"));
                 (void)list[1];
             }, SIGTERM, fatal("index < m_list.size()")},
            {"null item where none allowed", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.Add(nullptr);
             }, SIGTERM, fatal("item != 0")},
            {"setting a null item where none allowed", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.Add(new std::string("a"));
                 list.Set(0, nullptr);
             }, SIGTERM, fatal("pNewItem != 0")},
            {"setting outside the list", [] {
                 // Nulls are allowed here, so the only thing wrong is index 0 in an empty list.
                 Utils::ManagedList<std::string> list(true, true);
                 list.Set(0, nullptr);
             }, SIGTERM, fatal("IndexInRange(indx)")},
            {"empty slots where none allowed", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.AddEmptyItems(1);
             }, SIGTERM, fatal("m_allowNullItems")},
            {"growing a list without null slots", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.Resize(2);
             }, SIGTERM, fatal("m_allowNullItems")},
            {"empty range at the end", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.Add(new std::string("a"));
                 list.DeleteRange(1, 1);
             }, SIGTERM, fatal("from < m_list.size()")},
            {"range past the end", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.Add(new std::string("a"));
                 list.DeleteRange(0, 2);
             }, SIGTERM, fatal("to <= m_list.size()")},
            {"reversed range", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.Add(new std::string("a"));
                 list.Add(new std::string("b"));
                 // Both bounds fit a list of two items, so only their order can fail the check.
                 list.DeleteRange(1, 0);
             }, SIGTERM, fatal("from <= to")},
            {"deleting outside the list", [] {
                 Utils::ManagedList<std::string> list(true, false);
                 list.DoDelete(0, true);
             }, SIGTERM, fatal("IndexInRange(index)")},
        });
    }
}
