// Utils::BoundedQueue: its fill against both bounds, the notices of an
// episode (once each, room again at the low mark), items and reservations
// beyond the bounds, removal that keeps the byte count, draining at the end,
// and its thread rule.

#include "Utils/BoundedQueue.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using Queue = Utils::BoundedQueue<int>;
    using Bounds = Utils::QueueBounds;

    // What n means depends on the operation. Push takes its item whatever the fill is, while Admit
    // and Reserve may refuse and leave the fill as it was.
    enum class Op
    {
        Push,      // n: the item's bytes
        Admit,     // n: the item's bytes
        Reserve,   // n: items
        Pop,       // n: items the next stage takes
        Drain,     // every item, at the end
        // Touches nothing in the queue: the test keeps the value and passes it to HoldChange after
        // each step.
        NextFull,  // the next stage is full (n 1) or has room (n 0)
    };

    enum class Notice
    {
        None,
        Hold,  // the stage before is told: no room
        Go,    // room again
    };

    const char* Name(Notice notice)
    {
        switch (notice)
        {
        case Notice::None: return "None";
        case Notice::Hold: return "Hold";
        case Notice::Go: return "Go";
        }
        // Reached only for a value outside the enumeration, as each named value returns above.
        return "?";
    }

    struct Step
    {
        Op op;
        std::size_t n;
        // Compared only for the operations that give an answer. In the rows of the others it is a
        // filler.
        bool taken;          // Admit, Reserve: the answer
        // A granted reservation does not count here: after Reserve the fill is the same as before,
        // until the items are admitted.
        std::size_t items;   // the fill after the step
        std::size_t bytes;
        // About this queue's own fill, which must be below both bounds: 99 of 100 bytes is room,
        // 100 is not. A full next stage does not change it, so a row can have room and still
        // expect Hold.
        bool room;           // HasRoom() after the step
        Notice notice;       // what the stage before hears after the step
    };

    // byLevel: the stage before is told to hold or go by level
    // (HoldChange); otherwise it is refused (Admit, Reserve) and each
    // refusal is noted (NoteNoRoom), and room again is asked after every
    // other step (TakeRoomAgain).
    struct Scenario
    {
        const char* name;
        Bounds full;
        // The marks at which a hold ends, counted inclusively: with a bound of 4 items and a mark
        // of 1, falling to 3 and to 2 says nothing, and 1 brings Go. Where the marks equal the
        // bounds there must also be room, so a bound of 3 gives Go at 2.
        Bounds roomAgain;
        bool byLevel;
        std::vector<Step> steps;
    };

    constexpr bool T = true;
    constexpr bool F = false;
    // Used as a byte bound where the item count is to decide. The fills in those scenarios stay
    // far below it.
    constexpr std::size_t c_big = 1000;

    TEST(BoundedQueue, FillRoomAndNotices)
    {
        using enum Op;
        using enum Notice;
        // Three rules are easy to miss in the rows. An empty queue grants what exceeds its bounds:
        // 500 bytes against 100, or 5 items against 3. A granted reservation is honoured in full,
        // so items 4 and 5 still enter past the bound of 3, and the sixth is refused. After
        // refusals, Go waits for the largest one: with 1 and then 2 items refused at a bound of 3,
        // a fill of 2 is not enough, and 1 is, since 1 + 2 = 3.
        const Scenario scenarios[] = {
            {"exactly full, then one over", {3, c_big}, {3, c_big}, T,
             {{Push, 10, T, 1, 10, T, None},
              {Push, 10, T, 2, 20, T, None},
              {Push, 10, T, 3, 30, F, Hold},
              {Push, 10, T, 4, 40, F, None},
              {Pop, 1, T, 3, 30, F, None},
              {Pop, 1, T, 2, 20, T, Go}}},
            {"the byte bound before the item bound", {3, 100}, {3, 100}, T,
             {{Push, 60, T, 1, 60, T, None},
              {Push, 39, T, 2, 99, T, None},
              {Pop, 1, T, 1, 39, T, None},
              {Push, 61, T, 2, 100, F, Hold},
              {Pop, 1, T, 1, 61, T, Go}}},
            {"room again at the low mark of items", {4, c_big}, {1, c_big}, T,
             {{Push, 1, T, 1, 1, T, None},
              {Push, 1, T, 2, 2, T, None},
              {Push, 1, T, 3, 3, T, None},
              {Push, 1, T, 4, 4, F, Hold},
              {Pop, 1, T, 3, 3, T, None},
              {Push, 1, T, 4, 4, F, None},
              {Pop, 2, T, 2, 2, T, None},
              {Pop, 1, T, 1, 1, T, Go}}},
            {"room again at the low mark of bytes", {10, 100}, {10, 50}, T,
             {{Push, 30, T, 1, 30, T, None},
              {Push, 30, T, 2, 60, T, None},
              {Push, 40, T, 3, 100, F, Hold},
              {Pop, 1, T, 2, 70, T, None},
              {Pop, 1, T, 1, 40, T, Go}}},
            {"once per episode, and once in the next", {2, c_big}, {2, c_big}, T,
             {{Push, 5, T, 1, 5, T, None},
              {Push, 5, T, 2, 10, F, Hold},
              {Push, 5, T, 3, 15, F, None},
              {Push, 5, T, 4, 20, F, None},
              {Pop, 3, T, 1, 5, T, Go},
              {Pop, 1, T, 0, 0, T, None},
              {Push, 5, T, 1, 5, T, None},
              {Push, 5, T, 2, 10, F, Hold},
              {Pop, 1, T, 1, 5, T, Go}}},
            {"a full next stage holds the stage before", {2, c_big}, {2, c_big}, T,
             {{NextFull, 1, T, 0, 0, T, Hold},
              {Push, 5, T, 1, 5, T, None},
              {Push, 5, T, 2, 10, F, None},
              {Pop, 2, T, 0, 0, T, None},
              {NextFull, 0, T, 0, 0, T, Go},
              {NextFull, 0, T, 0, 0, T, None}}},
            {"an item beyond the byte bound passes alone", {3, 100}, {3, 100}, T,
             {{Push, 500, T, 1, 500, F, Hold},
              {Pop, 1, T, 0, 0, T, Go},
              {Push, 10, T, 1, 10, T, None}}},
            {"an admitted item beyond the byte bound passes alone", {3, 100}, {3, 100}, F,
             {{Admit, 500, T, 1, 500, F, None},
              {Admit, 10, F, 1, 500, F, Hold},
              {Admit, 10, F, 1, 500, F, None},
              {Pop, 1, T, 0, 0, T, Go},
              {Admit, 10, T, 1, 10, T, None}}},
            {"exactly full when admitted, one over refused", {2, c_big}, {2, c_big}, F,
             {{Admit, 1, T, 1, 1, T, None},
              {Admit, 1, T, 2, 2, F, None},
              {Admit, 1, F, 2, 2, F, Hold},
              {Pop, 1, T, 1, 1, T, Go},
              {Admit, 1, T, 2, 2, F, None}}},
            {"a reservation beyond the bounds is granted to an empty queue", {3, c_big}, {1, c_big}, F,
             {{Admit, 1, T, 1, 1, T, None},
              {Reserve, 5, F, 1, 1, T, Hold},
              {Pop, 1, T, 0, 0, T, Go},
              {Reserve, 5, T, 0, 0, T, None},
              {Admit, 1, T, 1, 1, T, None},
              {Admit, 1, T, 2, 2, T, None},
              {Admit, 1, T, 3, 3, F, None},
              {Admit, 1, T, 4, 4, F, None},
              {Admit, 1, T, 5, 5, F, None},
              {Admit, 1, F, 5, 5, F, Hold},
              {Pop, 3, T, 2, 2, T, None},
              {Pop, 1, T, 1, 1, T, Go}}},
            {"a reservation that fits holds past the byte bound", {3, 100}, {3, 100}, F,
             {{Reserve, 3, T, 0, 0, T, None},
              {Admit, 150, T, 1, 150, F, None},
              {Admit, 10, T, 2, 160, F, None},
              {Admit, 10, T, 3, 170, F, None},
              {Admit, 10, F, 3, 170, F, Hold},
              {Pop, 3, T, 0, 0, T, Go}}},
            {"room again when the most refused fits", {3, c_big}, {3, c_big}, F,
             {{Admit, 1, T, 1, 1, T, None},
              {Admit, 1, T, 2, 2, T, None},
              {Admit, 1, T, 3, 3, F, None},
              {Admit, 1, F, 3, 3, F, Hold},
              {Reserve, 2, F, 3, 3, F, None},
              {Pop, 1, T, 2, 2, T, None},
              {Pop, 1, T, 1, 1, T, Go},
              {Reserve, 2, T, 1, 1, T, None}}},
            {"draining at the end hands every item on", {2, c_big}, {2, c_big}, T,
             {{Push, 7, T, 1, 7, T, None},
              {Push, 7, T, 2, 14, F, Hold},
              {Push, 7, T, 3, 21, F, None},
              {Drain, 3, T, 0, 0, T, Go}}},
        };

        for (const Scenario& scenario : scenarios)
        {
            Queue queue(scenario.full, scenario.roomAgain);
            // The items are consecutive numbers. Comparing each one that leaves with the next
            // expected number proves the order and shows that none is lost or doubled.
            int nextIn = 0;
            int nextOut = 0;
            bool nextFull = false;
            std::size_t stepNo = 0;
            for (const Step& step : scenario.steps)
            {
                SCOPED_TRACE(std::string(scenario.name) + ", step " + std::to_string(++stepNo));
                std::optional<bool> answer;
                const auto takeOn = [&](std::size_t count) {
                    // PopWhile has no count of its own, so the condition stops it once this many
                    // items have left. A remainder above 0 afterwards means the queue ran empty
                    // too early.
                    std::size_t left = count;
                    queue.PopWhile([&](const int&) { return left > 0; },
                                   [&](int item) {
                                       EXPECT_EQ(item, nextOut++);
                                       --left;
                                   });
                    EXPECT_EQ(left, 0u);
                };
                switch (step.op)
                {
                case Op::Push: queue.Push(nextIn++, step.n); break;
                case Op::Admit:
                    answer = queue.Admit(nextIn, step.n);
                    // A refused number is not used up and is offered again by the next Admit, so
                    // the sequence that leaves has no gap.
                    nextIn += *answer ? 1 : 0;
                    break;
                case Op::Reserve: answer = queue.Reserve(step.n); break;
                case Op::Pop: takeOn(step.n); break;
                case Op::Drain:
                    queue.Drain([&](int item) { EXPECT_EQ(item, nextOut++); });
                    // Every number that went in must have come out by now, even those pushed past
                    // the bounds.
                    EXPECT_EQ(nextOut, nextIn);
                    break;
                case Op::NextFull: nextFull = step.n == 1; break;
                }
                if (answer)
                {
                    EXPECT_EQ(*answer, step.taken);
                }
                EXPECT_EQ(queue.Size(), step.items);
                EXPECT_EQ(queue.Bytes(), step.bytes);
                EXPECT_EQ(queue.Empty(), step.items == 0);
                EXPECT_EQ(queue.HasRoom(), step.room);

                Notice heard = Notice::None;
                if (scenario.byLevel)
                {
                    // Empty when the level has not changed since the last notice, which is why a
                    // second push beyond the bound expects None. A value of true means hold, false
                    // means go on.
                    if (const std::optional<bool> hold = queue.HoldChange(nextFull))
                    {
                        heard = *hold ? Notice::Hold : Notice::Go;
                    }
                }
                else if (answer && !*answer)
                {
                    // A refused Reserve passes its whole size, because the room that is announced
                    // later must fit it. The answer is true for the first refusal of an episode
                    // and false for those after it, so the sender is told once.
                    heard = queue.NoteNoRoom(step.op == Op::Reserve ? step.n : 1) ? Notice::Hold : Notice::None;
                }
                else if (queue.TakeRoomAgain())
                {
                    // Taking this notice ends the episode, so the next refusal is announced as a
                    // new Hold.
                    heard = Notice::Go;
                }
                // The names are compared instead of the values so that a failure prints a readable
                // word.
                EXPECT_STREQ(Name(heard), Name(step.notice));
            }
        }
    }

    // An item the queue cannot copy, changed while it waits.
    struct Parcel
    {
        int id;
        // The unique pointer makes the type movable but not copyable, so this test would not
        // compile if the queue copied its items.
        std::unique_ptr<std::string> text;
    };

    Parcel MakeParcel(int id)
    {
        // Ids 0 to 5 get 10, 20, 30, 40, 50 and 60 bytes, 210 in all. As each size is different, a
        // wrong item removed shows in the byte count.
        return {id, std::make_unique<std::string>(std::size_t(10) * std::size_t(id + 1), 'x')};
    }

    TEST(BoundedQueue, RemovalKeepsOrderAndTheCountOfBytes)
    {
        Utils::BoundedQueue<Parcel> queue({100, 10000});
        for (int id = 0; id < 6; ++id)
        {
            Parcel parcel = MakeParcel(id);
            // Read before the move, which leaves the parcel's text pointer null.
            const std::size_t bytes = parcel.text->size();
            queue.Push(std::move(parcel), bytes);
        }
        ASSERT_EQ(queue.Bytes(), 210u);
        // What an item holds changes while it waits; it leaves with the size it came with.
        for (Parcel& parcel : queue)
        {
            // From here on the texts have size 0. If the queue measured its items again on
            // removal, the byte counts below would no longer fall.
            parcel.text->clear();
        }

        // Ids 1, 3 and 5 leave with 20 + 40 + 60 = 120 bytes, and 90 of the 210 remain.
        EXPECT_EQ(queue.EraseIf([](const Parcel& p) { return p.id % 2 == 1; }), 3u);
        EXPECT_EQ(queue.Bytes(), 10u + 30u + 50u);
        std::vector<int> left;
        // Walks the queue as const, while the loop above needed access that can change the items.
        for (const Parcel& parcel : std::as_const(queue))
        {
            left.push_back(parcel.id);
        }
        EXPECT_EQ(left, (std::vector<int>{0, 2, 4}));

        // Takes from the middle: id 0 does not match and stays at the front, while id 2 leaves
        // with its 30 bytes, 90 - 30 = 60.
        const std::optional<Parcel> taken = queue.TakeFirst([](const Parcel& p) { return p.id >= 2; });
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->id, 2);
        EXPECT_EQ(queue.Bytes(), 60u);
        // No second item has this id, so the answer is an empty optional and the queue stays as it
        // is.
        EXPECT_FALSE(queue.TakeFirst([](const Parcel& p) { return p.id == 2; }));
        EXPECT_EQ(queue.EraseIf([](const Parcel&) { return false; }), 0u);
        EXPECT_EQ(queue.Size(), 2u);
        EXPECT_EQ(queue.Front().id, 0);

        queue.Clear();
        EXPECT_TRUE(queue.Empty());
        EXPECT_EQ(queue.Bytes(), 0u);
    }

    // A stage that forgets its sender: the reservation and the episode end
    // without a notice, and the next refusal begins a new one.
    TEST(BoundedQueue, ForgottenFlowEndsReservationAndEpisode)
    {
        Queue queue({2, c_big}, {1, c_big});
        ASSERT_TRUE(queue.Admit(0, 1));
        // Refused because one item is already inside and 1 + 5 exceeds the bound of 2. The larger
        // grant is given to an empty queue alone.
        ASSERT_FALSE(queue.Reserve(5));
        EXPECT_TRUE(queue.NoteNoRoom(5));
        queue.ForgetFlow();
        // Emptying the queue would bring the notice of room if the episode were still open. With
        // the flow forgotten, the question below must be answered with false.
        queue.Clear();
        EXPECT_FALSE(queue.TakeRoomAgain());

        // Granted beyond the bound because the queue is empty. Had the reservation survived the
        // next call, all three items below would get in. Without it the bound of 2 holds, and the
        // third is refused.
        ASSERT_TRUE(queue.Reserve(5));
        queue.ForgetFlow();
        EXPECT_TRUE(queue.Admit(0, 1));
        EXPECT_TRUE(queue.Admit(1, 1));
        EXPECT_FALSE(queue.Admit(2, 1));
        // True again although a refusal was noted earlier: that episode ended when the flow was
        // forgotten, so this is the first refusal of a new one.
        EXPECT_TRUE(queue.NoteNoRoom());
    }

    TEST(BoundedQueue, UnderItsOwnersLockAnyThreadUsesIt)
    {
        std::mutex lock;
        // In this mode the queue is not tied to one thread. The caller must hold the same lock
        // around each use, as the filling and the draining below do.
        Queue queue({1000, 1000000}, Utils::BoundedQueueThreads::OwnersLock);
        const auto fill = [&] {
            for (int i = 0; i < 200; ++i)
            {
                // Taken anew for each item, so the pushes of the two threads can interleave.
                const std::lock_guard guard(lock);
                queue.Push(i, 3);
            }
        };
        std::thread other(fill);
        fill();
        other.join();
        std::size_t drained = 0;
        // Drained by a third thread, which neither made nor filled the queue. The join comes
        // before the count is read, so that read needs no lock.
        std::thread([&] {
            const std::lock_guard guard(lock);
            queue.Drain([&](int) { ++drained; });
            EXPECT_EQ(queue.Bytes(), 0u);
        }).join();
        // Two fills of 200 items each. The 400 items and 1200 bytes are well below both bounds.
        EXPECT_EQ(drained, 400u);
    }

    TEST(BoundedQueue, OnItsThreadItMayBeDestroyedElsewhere)
    {
        auto queue = std::make_unique<Queue>(Bounds{2, 100});
        queue->Push(1, 1);
        queue->Push(2, 5);
        std::thread([&] {
            // Asked on the other thread, where the usual calls would be fatal. It reports what is
            // still inside: two items with 1 + 5 = 6 bytes.
            const Utils::QueueBounds left = queue->LeftAtDestruction();
            EXPECT_EQ(left.items, 2u);
            EXPECT_EQ(left.bytes, 6u);
            // The queue is destroyed on this other thread with items still inside, and neither may
            // be fatal. The caller joins before it looks at the pointer again.
            queue.reset();
        }).join();
        EXPECT_EQ(queue, nullptr);
    }

    TEST(BoundedQueueDeathTest, OnItsThreadAnotherThreadIsFatal)
    {
        // The failed condition must be printed between these marks, so a death for some other
        // reason does not pass.
        const auto assertion = TestSupport::ContainsInOrder({">>>\nCurrent()\n<<<"});
        TestSupport::ExpectDeaths({
            {"push",
             [] {
                 Queue queue({2, 100});
                 std::thread([&] { queue.Push(1, 1); }).join();
             },
             SIGTERM, assertion},
            {"room",
             [] {
                 // The queue is const here: a question that changes nothing is bound to the thread
                 // just as a push is.
                 const Queue queue({2, 100});
                 std::thread([&] { static_cast<void>(queue.HasRoom()); }).join();
             },
             SIGTERM, assertion},
            {"take on",
             [] {
                 Queue queue({2, 100});
                 // This push runs on the queue's own thread and is allowed. It leaves an item to
                 // take, so the call from the other thread is the one that must fail.
                 queue.Push(1, 1);
                 std::thread([&] { queue.PopWhile([](const int&) { return true; }, [](int) {}); }).join();
             },
             SIGTERM, assertion},
        });
    }
}
