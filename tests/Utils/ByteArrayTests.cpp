// Byte arrays: construction, null against empty, sharing and copy on write,
// growth only when allowed, self-append, cuts and splits at every boundary,
// the hex text, equality, and copies used on several threads.

#include "Utils/ByteArray.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <limits>
#include <functional>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using Utils::ByteArray;
    using Bytes = std::vector<Platform::byte>;

    // Copies the visible bytes out for comparison. IsEmpty() has to be asked first, because Data()
    // on a null array is a fatal assertion. Null and empty both come back as an empty vector, so a
    // test that cares about the difference checks IsNull() as well.
    Bytes Content(const ByteArray& ba)
    {
        return ba.IsEmpty() ? Bytes() : Bytes(ba.Data(), ba.Data() + ba.Size());
    }

    // Bytes 0, 1, 2, ... of the given count.
    Bytes Sequence(size_t count, Platform::byte first = 0)
    {
        // Sequence(3, 0x10) gives 0x10, 0x11, 0x12. Neighbouring bytes differ, so a shifted or
        // misplaced copy shows up in a comparison.
        Bytes b(count);
        std::iota(b.begin(), b.end(), first);
        return b;
    }

    // A capacity of 0 is handed on as it is and means "as much as the size": FromBytes({1, 2}) has
    // no spare room, FromBytes({1, 2}, 9) has room for seven more bytes.
    ByteArray FromBytes(const Bytes& b, size_t capacity = 0)
    {
        // data() of an empty vector may be null, and the constructor refuses a null address even
        // for 0 bytes.
        static const Platform::byte c_none = 0;  // an address for 0 bytes
        return ByteArray(b.empty() ? &c_none : b.data(), b.size(), capacity);
    }

    // A fatal assertion whose message is exactly the checked expression.
    TestSupport::DeathCase Asserts(const std::string& text, std::function<void()> fn)
    {
        // The line breaks and the >>> and <<< marks belong to the searched text, so a longer
        // expression that merely contains this one does not match. SIGTERM is the signal the
        // failed assertion must end the process with.
        return {text, std::move(fn), SIGTERM, testing::HasSubstr(">>>\n" + text + "\n<<<\n")};
    }

    // The expected text also tells which check fires. Appending a null address to a null array
    // must report the address, not the array, since appending to a null array is allowed. A count
    // of 0 excuses neither a null array nor a null address.
    TEST(ByteArrayDeathTest, MisuseIsFatalWithTheCheckedExpression)
    {
        const Platform::byte src[4] = {1, 2, 3, 4};
        // The largest size makes a plain sum wrap below the capacity: 4 + huge is 3 and 4 + (huge
        // - 2) is 1, both under 8. A check that only compared the wrapped sum would let these
        // appends through and copy far beyond the block.
        const size_t huge = std::numeric_limits<size_t>::max();
        // Several cases stand one step past a limit: a cut of 4 from 3 bytes, index 3 of 3, offset
        // 4 of 3, size 5 in a capacity of 4. Capacity does not widen reading: index 0 of an array
        // with room for 8 but no bytes is fatal, and so is cutting 4 bytes when only 3 of 8 are in
        // use.
        TestSupport::ExpectDeaths({
            Asserts("!IsNull()", [] { ByteArray().Resize(0); }),
            Asserts("!IsNull()", [] { ByteArray().Fill(0, 1); }),
            Asserts("!IsNull()", [] { ByteArray().CutFromBegin(0); }),
            Asserts("!IsNull()", [] { const ByteArray null; (void)null[0]; }),
            Asserts("!IsNull()", [] { const ByteArray null; (void)null.Data(); }),
            Asserts("!IsNull()", [] { ByteArray null; (void)null.Data(); }),
            Asserts("!IsNull()", [] { ByteArray().AssertIsNotNull(); }),
            Asserts("p != NULL", [] { ByteArray().Append(nullptr, 0, true); }),
            Asserts("p != NULL", [] { ByteArray(size_t(4)).Append(nullptr, 0, false); }),
            Asserts("p != NULL", [] { ByteArray(nullptr, 0, 0); }),
            Asserts("!s.empty()", [] { ByteArray(std::string()); }),
            Asserts("capacity >= size", [&] { ByteArray(src, 4, 3); }),
            Asserts("capacity >= size", [] { ByteArray(10, Platform::byte(0), 4); }),
            Asserts("( ba.m_size + size ) <= ba.m_capacity",
                    [&] { ByteArray(src, 4, 4).Append(src, 2, false); }),
            Asserts("( ba.m_size + size ) <= ba.m_capacity",
                    [&] { ByteArray(src, 2, 4).Append(ByteArray(src, 3), false); }),
            // A size that would wrap the sum is refused, with or without growth.
            Asserts("( ba.m_size + size ) <= ba.m_capacity",
                    [&] { ByteArray(src, 4, 8).Append(src, huge, false); }),
            Asserts("( ba.m_size + size ) <= ba.m_capacity",
                    [&] { ByteArray(src, 4, 8).Append(src, huge - 2, true); }),
            Asserts("!ba.IsNull()", [] { ByteArray(size_t(4)).Append(ByteArray(), true); }),
            Asserts("size <= ba.m_capacity", [&] { ByteArray(src, 2, 4).Resize(5); }),
            Asserts("size <= ba.m_capacity", [&] { ByteArray(src, 2, 4).Fill(5, 0); }),
            Asserts("size <= m_data.Get().m_size", [&] { ByteArray(src, 3, 8).CutFromBegin(4); }),
            Asserts("IsValidIndex( index )", [&] { const ByteArray ba(src, 3, 8); (void)ba[3]; }),
            Asserts("IsValidIndex( index )", [] { const ByteArray ba(size_t(8)); (void)ba[0]; }),
            Asserts("offset <= Size()", [&] { (void)ByteArray(src, 3).ToString(0, 4); }),
            Asserts("maxSize > 0", [&] { (void)ByteArray(src, 1).SplitBySize(0); }),
        });
    }

    TEST(ByteArray, ConstructionSetsSizeCapacityAndBytes)
    {
        const Bytes ten = Sequence(10);
        struct Case
        {
            const char* name;
            // A function rather than a ready array, so that each array is built inside the loop by
            // the constructor under test.
            std::function<ByteArray()> make;
            bool isNull;
            size_t size;
            size_t capacity;
            Bytes bytes;
        };
        // With an address or a fill byte, capacity 0 stands for the size. Given alone, it really
        // means no room, yet the array is still not null; in this table only the default
        // constructor gives null. The string case passes its length explicitly, which keeps the
        // NUL in the middle and gives 4 bytes.
        const Case cases[] = {
            {"default is null", [] { return ByteArray(); }, true, 0, 0, {}},
            {"capacity only", [] { return ByteArray(size_t(8)); }, false, 0, 8, {}},
            {"capacity 0 is empty, not null", [] { return ByteArray(size_t(0)); }, false, 0, 0, {}},
            {"address, capacity 0 means size", [&] { return ByteArray(ten.data(), 10, 0); }, false, 10, 10, ten},
            {"address, larger capacity", [&] { return ByteArray(ten.data(), 4, 10); }, false, 4, 10, Sequence(4)},
            {"address, capacity equal to size", [&] { return ByteArray(ten.data(), 10, 10); }, false, 10, 10, ten},
            {"address, 0 bytes", [&] { return ByteArray(ten.data(), 0, 0); }, false, 0, 0, {}},
            {"fill, capacity 0 means size", [] { return ByteArray(5, Platform::byte(0xAA), 0); }, false, 5, 5, Bytes(5, 0xAA)},
            {"fill, larger capacity", [] { return ByteArray(3, Platform::byte(7), 8); }, false, 3, 8, Bytes(3, 7)},
            {"string, no terminating NUL", [] { return ByteArray(std::string("ab\0c", 4)); }, false, 4, 4, Bytes{'a', 'b', 0, 'c'}},
        };
        for (const auto& c : cases)
        {
            const ByteArray ba = c.make();
            EXPECT_EQ(ba.IsNull(), c.isNull) << c.name;
            EXPECT_EQ(ba.Size(), c.size) << c.name;
            EXPECT_EQ(ba.Capacity(), c.capacity) << c.name;
            EXPECT_EQ(Content(ba), c.bytes) << c.name;
        }
    }

    TEST(ByteArray, NullArrayReadsAsNothingAndAppendGivesItAnExactBlock)
    {
        const ByteArray null;
        EXPECT_TRUE(null.IsEmpty());
        EXPECT_EQ(null.ToString(0, 0), "");
        EXPECT_EQ(null.ToString(0, 5), "");  // the offset is not examined

        // Splitting null gives one null piece, not an empty list, so a caller that walks the
        // pieces still gets one round.
        const auto pieces = null.SplitBySize(4);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_TRUE(pieces[0].IsNull());

        const Platform::byte src[3] = {1, 2, 3};
        struct Case { const char* name; size_t count; bool canGrow; };
        // The refusal to grow does not apply here: a null array has no capacity to exceed, so 3
        // bytes go in even with canGrow false. Appending 0 bytes also has an effect, as it turns
        // null into an empty array that is not null.
        const Case cases[] = {
            {"0 bytes", 0, false},
            {"3 bytes without growth", 3, false},
            {"3 bytes with growth", 3, true},
        };
        for (const auto& c : cases)
        {
            ByteArray ba;
            ba.Append(src, c.count, c.canGrow);
            EXPECT_FALSE(ba.IsNull()) << c.name;
            EXPECT_EQ(ba.Size(), c.count) << c.name;
            EXPECT_EQ(ba.Capacity(), c.count) << c.name;
            // Built from the same count, so the 0-byte case expects an empty vector.
            EXPECT_EQ(Content(ba), Bytes(src, src + c.count)) << c.name;
        }
    }

    TEST(ByteArray, CopiesShareOneBlock)
    {
        const ByteArray source = FromBytes(Sequence(16), 32);
        const ByteArray copy = source;
        ByteArray assigned;
        assigned = source;
        EXPECT_EQ(copy.Data(), source.Data());
        // as_const selects the read-only Data(). Without it, the comparison itself would give
        // assigned a block of its own and the addresses would differ.
        EXPECT_EQ(std::as_const(assigned).Data(), source.Data());
        // The capacity comes along with the block: 32, although only 16 bytes are in use.
        EXPECT_EQ(copy.Capacity(), 32u);

        // The writable address un-shares, even when the caller only reads.
        EXPECT_NE(assigned.Data(), source.Data());
        EXPECT_EQ(Content(assigned), Content(source));

        const ByteArray nullCopy = ByteArray();
        EXPECT_TRUE(nullCopy.IsNull());
    }

    // Every write through a copy gives the copy its own block of the same
    // capacity and leaves what the source sees untouched.
    TEST(ByteArray, WriteThroughCopyLeavesSourceUnchanged)
    {
        const Bytes original = Sequence(6, 0x10);
        const Platform::byte extra[2] = {0xE1, 0xE2};
        struct Case
        {
            const char* name;
            std::function<void(ByteArray&)> write;
            Bytes copyAfter;
        };
        // The capacity of 12 leaves room for 6 + 2 bytes, so the append needs no growth and would
        // write into the common block if the copy did not leave it first. The smaller resize
        // stores no byte, but the source must not see the new size either.
        const Case cases[] = {
            {"append within capacity", [&](ByteArray& b) { b.Append(extra, 2, false); },
             {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xE1, 0xE2}},
            {"resize smaller", [](ByteArray& b) { b.Resize(2); }, {0x10, 0x11}},
            {"fill", [](ByteArray& b) { b.Fill(3, 0x55); }, {0x55, 0x55, 0x55}},
            {"writable data", [](ByteArray& b) { b.Data()[0] = 0x99; },
             {0x99, 0x11, 0x12, 0x13, 0x14, 0x15}},
        };
        for (const auto& c : cases)
        {
            // A fresh source for each case, so no case sees what an earlier one wrote.
            const ByteArray source = FromBytes(original, 12);
            // Read through a const array, so taking the address does not disturb the sharing that
            // the next line sets up.
            const Platform::byte* sourceBlock = source.Data();
            ByteArray copy = source;

            c.write(copy);

            EXPECT_EQ(Content(source), original) << c.name;
            EXPECT_EQ(source.Size(), original.size()) << c.name;
            // The writer is the one that moves. Addresses taken earlier from the source stay
            // valid.
            EXPECT_EQ(source.Data(), sourceBlock) << c.name;
            EXPECT_NE(copy.Data(), sourceBlock) << c.name;
            EXPECT_EQ(copy.Capacity(), 12u) << c.name;
            EXPECT_EQ(Content(copy), c.copyAfter) << c.name;
        }
    }

    TEST(ByteArray, SoleOwnerWritesInPlace)
    {
        ByteArray ba = FromBytes(Sequence(4), 8);
        // The writable Data() is meant here: for a sole owner it must return the present block,
        // not a new one.
        const Platform::byte* block = ba.Data();
        const Platform::byte two[2] = {9, 9};
        // The sizes run 4, 6, 5, 6 and stay within the capacity of 8, so none of the three calls
        // has a reason to replace the block.
        ba.Append(two, 2, false);
        ba.Fill(5, 1);
        ba.Resize(6);
        EXPECT_EQ(ba.Data(), block);

        // A copy made and dropped again does not leave the block shared.
        {
            // While this copy lives the block has two holders; its destructor must give the hold
            // back. If it did not, the write below would move ba to a new block and the last check
            // would fail.
            const ByteArray copy = ba;
        }
        ba.Data()[0] = 2;
        EXPECT_EQ(ba.Data(), block);
    }

    TEST(ByteArray, AppendGrowsOnlyWhenAllowedAndThenExactly)
    {
        ByteArray ba = FromBytes(Sequence(4), 4);
        const Platform::byte two[2] = {0xA, 0xB};
        // 4 + 2 bytes exceed the capacity of 4, and the new block holds exactly 6. Growth leaves
        // no spare room, so the next append of even one byte needs a new block again. Callers that
        // append often should reserve the capacity at construction.
        ba.Append(two, 2, true);
        EXPECT_EQ(ba.Size(), 6u);
        EXPECT_EQ(ba.Capacity(), 6u);
        EXPECT_EQ(Content(ba), (Bytes{0, 1, 2, 3, 0xA, 0xB}));

        // With room left, growth allowed changes nothing of the block.
        ByteArray roomy = FromBytes(Sequence(2), 10);
        const Platform::byte* block = roomy.Data();
        // 2 + 2 bytes fit into 10, so the permission to grow is not used and the address stays the
        // same.
        roomy.Append(two, 2, true);
        EXPECT_EQ(roomy.Capacity(), 10u);
        EXPECT_EQ(roomy.Data(), block);

        // An empty source array appends nothing; a full one appends its bytes.
        ByteArray target = FromBytes(Sequence(1), 1);
        // The target is full and growth is refused, but 1 + 0 still fits. The source must be empty
        // rather than null, because appending a null array is fatal.
        target.Append(ByteArray(size_t(0)), false);
        EXPECT_EQ(Content(target), Bytes{0});
        // 1 + 2 bytes exceed the capacity of 1, which gives the exact capacity of 3 checked below.
        target.Append(FromBytes(Bytes{7, 8}), true);
        EXPECT_EQ(Content(target), (Bytes{0, 7, 8}));
        EXPECT_EQ(target.Capacity(), 3u);
    }

    // The source bytes live in the block that the append replaces.
    TEST(ByteArray, AppendingToItselfKeepsTheSourceBytes)
    {
        struct Case
        {
            const char* name;
            size_t capacity;
            std::function<void(ByteArray&)> append;
            Bytes expected;
        };
        // With capacity 3 the result of 6 bytes needs a new block, so the old one must live until
        // its bytes are copied. With capacity 8 no block is replaced: bytes 0 to 2 are copied to
        // places 3 to 5 of the same block. The last case passes a bare address into the array's
        // own block, so the array cannot tell from an object that it is its own source.
        const Case cases[] = {
            {"whole array, growing", 3, [](ByteArray& b) { b.Append(b, true); }, {1, 2, 3, 1, 2, 3}},
            {"whole array, in room", 8, [](ByteArray& b) { b.Append(b, false); }, {1, 2, 3, 1, 2, 3}},
            {"own tail by address, growing", 3,
             [](ByteArray& b) { b.Append(std::as_const(b).Data() + 1, 2, true); }, {1, 2, 3, 2, 3}},
        };
        for (const auto& c : cases)
        {
            ByteArray ba = FromBytes(Bytes{1, 2, 3}, c.capacity);
            c.append(ba);
            EXPECT_EQ(Content(ba), c.expected) << c.name;
        }

        // A shared array appended to itself: the other holder keeps its bytes.
        ByteArray shared = FromBytes(Bytes{4, 5});
        const ByteArray other = shared;
        // Here the block is shared and also too small, 2 bytes for a result of 4. The array must
        // leave the common block and still read its old bytes from it.
        shared.Append(shared, true);
        EXPECT_EQ(Content(shared), (Bytes{4, 5, 4, 5}));
        EXPECT_EQ(Content(other), (Bytes{4, 5}));
    }

    TEST(ByteArray, CutFromBeginAtEveryBoundary)
    {
        const Bytes original = Sequence(7, 0x30);
        // Both ends are included: n = 0 cuts nothing and n = 7 cuts everything.
        for (size_t n = 0; n <= original.size(); ++n)
        {
            for (const bool shared : {false, true})
            {
                ByteArray ba = FromBytes(original, 12);
                // The second holder forces the cut to work on a block that others still read. In
                // the unshared rounds it is a null array and holds nothing.
                const ByteArray holder = shared ? ba : ByteArray();

                // For n = 3 the head gets 0x30 to 0x32 in a block of exactly 3 bytes, while ba
                // keeps 0x33 to 0x36 and its capacity of 12.
                const ByteArray head = ba.CutFromBegin(n);

                // Holds for n = 0 too: the head is then empty with capacity 0, but not null.
                EXPECT_FALSE(head.IsNull()) << n;
                EXPECT_EQ(head.Capacity(), n) << n;
                EXPECT_EQ(Content(head), Bytes(original.begin(), original.begin() + n)) << n;
                EXPECT_EQ(ba.Capacity(), 12u) << n;
                EXPECT_EQ(Content(ba), Bytes(original.begin() + n, original.end())) << n;
                if (shared)
                {
                    EXPECT_EQ(Content(holder), original) << n;
                }
            }
        }

        // The room kept by a cut takes further appends without growth.
        ByteArray receiver = FromBytes(Sequence(4), 8);
        // Cutting all 4 bytes leaves size 0 and capacity 8. The 8 bytes appended next, with growth
        // refused, fit only if the cut gave back the whole room; otherwise the append would be
        // fatal.
        receiver.CutFromBegin(4);
        const Bytes more = Sequence(8, 0x40);
        receiver.Append(more.data(), more.size(), false);
        EXPECT_EQ(Content(receiver), more);
    }

    TEST(ByteArray, SplitBySizeCoversTheArrayAtEveryBoundary)
    {
        // The two loops cover exact division, a remainder, pieces of one byte, an empty array and
        // a limit above the size.
        for (size_t size = 0; size <= 12; ++size)
        {
            const Bytes original = Sequence(size, 0x60);
            const ByteArray ba = FromBytes(original, 16);
            for (size_t maxSize = 1; maxSize <= 13; ++maxSize)
            {
                const auto pieces = ba.SplitBySize(maxSize);
                // An array within the limit is returned as one piece without copying, and that
                // includes size 0.
                if (size <= maxSize)
                {
                    ASSERT_EQ(pieces.size(), 1u);
                    // Both arrays are const, so Data() reads the address without ending the
                    // sharing.
                    EXPECT_EQ(pieces[0].Data(), ba.Data()) << "one piece shares the block";
                    continue;
                }
                // Division rounded up: 10 bytes with a limit of 4 give (10 + 3) / 4 = 3 pieces.
                // This is an ASSERT because with too many pieces the subtraction in the loop below
                // would wrap.
                ASSERT_EQ(pieces.size(), (size + maxSize - 1) / maxSize) << size << "/" << maxSize;
                Bytes joined;
                for (size_t i = 0; i < pieces.size(); ++i)
                {
                    // Every piece is full except perhaps the last: 10 bytes with a limit of 4 give
                    // 4, 4 and 10 - 8 = 2.
                    const size_t expected = std::min(maxSize, size - i * maxSize);
                    EXPECT_EQ(pieces[i].Size(), expected) << size << "/" << maxSize << " #" << i;
                    EXPECT_EQ(pieces[i].Capacity(), expected) << size << "/" << maxSize << " #" << i;
                    const Bytes part = Content(pieces[i]);
                    joined.insert(joined.end(), part.begin(), part.end());
                }
                // The joined pieces prove the order, and that no byte is lost or repeated between
                // two of them.
                EXPECT_EQ(joined, original) << size << "/" << maxSize;
            }
        }

        // A limit of 0 is fatal for an array with bytes, but an empty array is answered before the
        // limit matters. Its single piece stays empty and not null.
        const auto empty = ByteArray(size_t(4)).SplitBySize(0);
        ASSERT_EQ(empty.size(), 1u);
        EXPECT_FALSE(empty[0].IsNull());
    }

    TEST(ByteArray, ToStringDumpsFromTheOffsetWithinTheLimit)
    {
        const ByteArray ba = FromBytes(Bytes{0x01, 0xAB, 0xFF});
        struct Case { size_t limit; size_t offset; const char* expected; };
        // Limit 0 means no limit. The limit counts from the offset, not from the start: limit 1 at
        // offset 1 shows "ab". The "(...)" mark appears only when bytes are left out, so limit 3
        // on 3 bytes has none. An offset equal to the size is valid and gives an empty text.
        const Case cases[] = {
            {0, 0, "01 ab ff"},
            {2, 0, "01 ab (...)"},
            {3, 0, "01 ab ff"},
            {4, 0, "01 ab ff"},
            {0, 1, "ab ff"},
            {1, 1, "ab (...)"},
            {0, 2, "ff"},
            {0, 3, ""},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(ba.ToString(c.limit, c.offset), c.expected) << c.limit << "/" << c.offset;
        }
        // Offset 3 lies beyond the size of 0, yet nothing is fatal: an array without bytes gives
        // "" before its offset is checked.
        EXPECT_EQ(ByteArray(size_t(8)).ToString(0, 3), "");
    }

    TEST(ByteArray, ResizeNeitherClearsNorMovesBytes)
    {
        ByteArray ba(size_t(8));
        // Gives all 8 places a known value, so that the bytes hidden by the smaller size can be
        // recognised later.
        ba.Fill(8, 0xEE);
        ba.Resize(2);
        ba.Data()[0] = 0x01;
        // Growing the size only uncovers what the block already holds, here the old 0xEE bytes.
        // Code that enlarges an array this way must write the new part itself.
        ba.Resize(8);
        EXPECT_EQ(Content(ba), (Bytes{0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        // Size 0 keeps the block and its room; the array does not become null.
        ba.Resize(0);
        EXPECT_FALSE(ba.IsNull());
        EXPECT_EQ(ba.Capacity(), 8u);
    }

    TEST(ByteArray, EqualityComparesBytesAndTreatsNullAsEmpty)
    {
        struct Case { const char* name; ByteArray a; ByteArray b; bool equal; };
        // Capacity has no part in equality, and the length does: a prefix is not equal, and one
        // zero byte is not equal to no bytes.
        const Case cases[] = {
            {"null and null", ByteArray(), ByteArray(), true},
            {"null and empty", ByteArray(), ByteArray(size_t(4)), true},
            {"same bytes, other capacity", FromBytes({1, 2}, 2), FromBytes({1, 2}, 9), true},
            {"other bytes", FromBytes({1, 2}), FromBytes({1, 3}), false},
            {"prefix", FromBytes({1, 2}), FromBytes({1, 2, 3}), false},
            {"empty and one byte", ByteArray(size_t(1)), FromBytes({0}), false},
        };
        for (const auto& c : cases)
        {
            // Compared both ways round, because null, empty and shorter arrays must give the same
            // answer on either side.
            EXPECT_EQ(c.a == c.b, c.equal) << c.name;
            EXPECT_EQ(c.b == c.a, c.equal) << c.name;
        }
    }

    // Copies go to other threads, which read, write and drop them while the
    // owner keeps its own; each thread's writes stay in its own block.
    TEST(ByteArray, CopiesMayBeWrittenAndDroppedOnOtherThreads)
    {
        const Bytes original = Sequence(64);
        const ByteArray source = FromBytes(original, 64);
        constexpr int c_threads = 4;
        // Sized before the threads start, so each thread assigns its own element and the vector
        // never reallocates under them. No lock is needed.
        std::vector<Bytes> seen(c_threads);
        {
            std::vector<std::thread> threads;
            for (int t = 0; t < c_threads; ++t)
            {
                // The captured copy is made on the owner's thread, before the new thread starts,
                // so source itself is not touched by the others. The lambda is mutable because the
                // thread writes through its copy at the end.
                threads.emplace_back([copy = source, &seen, t]() mutable {
                    for (int round = 0; round < 200; ++round)
                    {
                        // Every round shares the block, leaves it by filling and drops the result,
                        // so the threads keep changing the holders of the same block at the same
                        // time.
                        ByteArray local = copy;
                        local.Fill(local.Size(), static_cast<Platform::byte>(t));
                        const ByteArray again = local;
                        seen[t] = Content(again);
                    }
                    // The copy has only been read until now and this is its first write. The value
                    // 0x80 + t does not occur in the original, so a write into the common block
                    // would show in source.
                    copy.Data()[0] = static_cast<Platform::byte>(0x80 + t);
                });
            }
            for (auto& th : threads)
            {
                th.join();
            }
        }
        // Read only after every thread is joined, so all their writes are finished.
        EXPECT_EQ(Content(source), original);
        for (int t = 0; t < c_threads; ++t)
        {
            EXPECT_EQ(seen[t], Bytes(64, static_cast<Platform::byte>(t))) << t;
        }
    }
}
