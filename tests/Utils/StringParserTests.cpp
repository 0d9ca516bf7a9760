// Utils::StringParser and the owning Utils::ManagedList it fills: the pieces
// and their order, the two senses of empty pieces, the list emptied first
// (its earlier objects deleted), and the list's fatal misuse checks.

#include "Support/DeathTest.h"
#include "Utils/ManagedList.h"
#include "Utils/StringUtilsTempl.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    // Splits texts into a Utils::ManagedList and checks what that list does with the objects it
    // holds. The helper copies the pointed-to strings into a vector for comparison, so it must not
    // be given a list with null slots. Ownership is observed through a counter of living objects,
    // shared by all instances of one small type, with expected values that assume it starts at
    // zero. Misuse ends the process, so those calls run as death tests that name the violated
    // condition.
    std::vector<std::string> Pieces(const Utils::ManagedList<std::string>& list)
    {
        std::vector<std::string> pieces;
        for (std::size_t i = 0; i < list.Size(); ++i)
        {
            pieces.push_back(*list[i]);
        }
        return pieces;
    }

    // An object that counts how many of its kind are alive.
    struct Counted
    {
        static int alive;
        // Only this constructor counts up. An implicit copy would not be counted but would still
        // count down when destroyed, so these objects are handled by pointer and not copied.
        Counted() { ++alive; }
        ~Counted() { --alive; }
    };
    int Counted::alive = 0;
}

TEST(StringParser, SplitsAtWholeSeparator)
{
    struct Case
    {
        std::string text;
        std::string sep;
        // True drops empty pieces and false keeps them. Empty text with a separator therefore
        // gives no piece or one empty piece.
        bool skipEmpty;
        std::vector<std::string> expected;
    };
    // The separator matches as a whole, from left to right: in "a:::b" the first two colons are
    // consumed and ":b" remains. A single ":" does not split at "::", and an empty separator
    // leaves the text in one piece.
    const std::vector<Case> cases = {
        {"a::b", "::", true, {"a", "b"}},
        {"::a", "::", false, {"", "a"}},
        {"::a", "::", true, {"a"}},
        {"::A::Bc::", "::", false, {"", "A", "Bc", ""}},
        {"a:b::c", "::", true, {"a:b", "c"}},
        {"a::::b", "::", false, {"a", "", "b"}},
        {"a:::b", "::", false, {"a", ":b"}},
        {"whole text", "", false, {"whole text"}},
        {"", "", false, {""}},
        {"", "::", false, {""}},
        {"", "::", true, {}},
        {"svc://host", "://", true, {"svc", "host"}},
    };
    for (const Case& c : cases)
    {
        // The first flag makes the list own its items, the second allows null slots.
        Utils::ManagedList<std::string> out(true, false);
        Utils::StringParser(c.text, c.sep, out, c.skipEmpty);
        EXPECT_EQ(Pieces(out), c.expected) << "'" << c.text << "' at '" << c.sep << "' skipEmpty " << c.skipEmpty;
    }
}

TEST(StringParser, ReplacesPreviousItems)
{
    Utils::ManagedList<std::string> out(true, false);
    Utils::StringParser("x::y::z", "::", out, true);
    ASSERT_EQ(out.Size(), 3u);
    // Parsing into a list that still holds three items must leave only the new piece. The empty
    // text that follows must clear the list even though it adds nothing.
    Utils::StringParser("a", "::", out, true);
    EXPECT_EQ(Pieces(out), std::vector<std::string>{"a"});
    Utils::StringParser("", "::", out, true);
    EXPECT_EQ(out.Size(), 0u);
}

TEST(ManagedList, OwningListDeletesWhatItDrops)
{
    {
        Utils::ManagedList<Counted> list(true, false);
        for (int i = 0; i < 4; ++i)
        {
            list.Add(new Counted);
        }
        EXPECT_EQ(Counted::alive, 4);
        // The range is half-open: indexes 1 and 2 go, 3 stays, so four objects become two.
        list.DeleteRange(1, 3);
        EXPECT_EQ(list.Size(), 2u);
        EXPECT_EQ(Counted::alive, 2);
        // Resizing to the current size must not delete anything.
        list.Resize(2);
        EXPECT_EQ(Counted::alive, 2);
        list.DoDelete(0, true);
        EXPECT_EQ(list.Size(), 1u);
        EXPECT_EQ(Counted::alive, 1);
    }
    // The one object left in the list was deleted by the list's destructor at the end of the
    // block.
    EXPECT_EQ(Counted::alive, 0);

    // A list that does not own its items leaves them alone.
    Counted kept;
    {
        Utils::ManagedList<Counted> view(false, false);
        view.Add(&kept);
        view.Resize(0);
        // Added again after the resize, so the destructor of the view also meets an item it must
        // not delete. The object lives on the stack, and deleting it would be undefined behaviour.
        view.Add(&kept);
    }
    EXPECT_EQ(Counted::alive, 1);
}

TEST(ManagedList, RangeDeletionKeepsOrder)
{
    Utils::ManagedList<std::string> list(true, false);
    for (const char* item : {"a", "b", "c", "d"})
    {
        list.Add(new std::string(item));
    }
    list.DeleteRange(1, 3);
    EXPECT_EQ(Pieces(list), (std::vector<std::string>{"a", "d"}));
}

TEST(ManagedList, NullSlotsOnlyWhereAllowed)
{
    Utils::ManagedList<std::string> list(true, true);
    // Growing fills the new places with null pointers, which is why it needs the second
    // constructor flag.
    list.Resize(5);
    ASSERT_EQ(list.Size(), 5u);
    for (std::size_t i = 0; i < list.Size(); ++i)
    {
        EXPECT_EQ(list[i], nullptr);
    }
    list.Add(nullptr);
    // Drops five null slots, including the one just added, from an owning list.
    list.Resize(1);
    EXPECT_EQ(list.Size(), 1u);
}

TEST(ManagedList, MisuseIsFatal)
{
    const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text}); };
    // Each entry pairs one misuse with the signal that must end the process and the condition that
    // must appear in its output.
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
        {"growing a list without null slots", [] {
             Utils::ManagedList<std::string> list(true, false);
             list.Resize(2);
         }, SIGTERM, fatal("m_allowNullItems")},
        {"empty range at the end", [] {
             Utils::ManagedList<std::string> list(true, false);
             list.Add(new std::string("a"));
             // The range is empty, yet its start must still be a valid index. A caller cannot pass
             // from equal to the size, even to delete nothing.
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
             // The second item makes index 1 valid, so the only condition left to fail is the
             // order of the bounds.
             list.Add(new std::string("b"));
             list.DeleteRange(1, 0);
         }, SIGTERM, fatal("from <= to")},
        {"deleting outside the list", [] {
             Utils::ManagedList<std::string> list(true, false);
             list.DoDelete(0, true);
         }, SIGTERM, fatal("IndexInRange(index)")},
    });
}
