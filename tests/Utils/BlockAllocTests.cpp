// The block allocator: where blocks come from (page or heap), their layout,
// the statistics, the consistency walk over damaged pages, and the fatal
// checks of releases and destruction.

#include "Utils/BlockAlloc.h"

#include "ESS/ErrorsSubsystem.h"
#include "Support/DeathTest.h"

#include <boost/weak_ptr.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
    using Utils::BlockAlloc;
    using testing::HasSubstr;

    // In each of these marks all four bytes are equal, so byte order plays no part in reading
    // them, and a test that sets a single byte to 0 is sure to spoil the mark.
    constexpr std::uint32_t c_pageMagic = 0x55555555;
    constexpr std::uint32_t c_heapMagic = 0xAAAAAAAA;
    constexpr std::uint32_t c_trailer = 0x33333333;

    // The defaults give a 256-byte page, of which 16 bytes are its header and 240 are left for
    // blocks. Of the three flags only the thread-safe one is on. A handle made from these
    // parameters must therefore not be destroyed while a pointer to its allocator lives, and a
    // test that wants detaching or the check at destruction sets that flag itself.
    BlockAlloc::Params MakeParams(std::size_t pageSize = 256, std::size_t heapThreshold = 64, std::size_t align = 8)
    {
        return BlockAlloc::Params{"test", pageSize, heapThreshold, true, align, false, false};
    }

    std::uint32_t ReadU32(const unsigned char* p)
    {
        // Copied byte by byte because the address may be unaligned: with an alignment of 1 and a
        // request of 55, the trailer lies 55 bytes after the block's start.
        std::uint32_t value;
        std::memcpy(&value, p, sizeof(value));
        return value;
    }

    struct Header
    {
        std::uint32_t magic;
        // Counts the 8 header bytes and the rounded request, but not the 4-byte trailer. A request
        // of 13 aligned to 8 gives 16 + 8 = 24.
        std::uint32_t blockSize;
    };

    // The pointer must come from the allocator: the header is read from the 8 bytes just before
    // it, the magic first and the size after it.
    Header HeaderOf(const unsigned char* p)
    {
        return {ReadU32(p - 8), ReadU32(p - 4)};
    }

    // Allocates and releases through the allocator's interface.
    struct Fixture
    {
        explicit Fixture(const BlockAlloc::Params& params) : handle(params), alloc(handle.GetAlloc()) {}

        // Blocks are released through the pointer, so the frees come before the reset. The pointer
        // must be gone before the handle is destroyed, since these tests do not allow detaching. A
        // block that a test has damaged must be whole again by now, or its release here would be
        // fatal.
        ~Fixture()
        {
            for (unsigned char* p : live) alloc->Free(p);
            alloc.reset();
        }

        unsigned char* Alloc(unsigned long size)
        {
            // Every block is noted for release in the destructor, so a test that uses this method
            // must not free the block itself.
            live.push_back(alloc->Alloc(size));
            return live.back();
        }

        // Declared before the pointer because members are built in this order and destroyed in
        // reverse: the pointer is taken from a finished handle and is gone before the handle goes.
        BlockAlloc handle;
        boost::shared_ptr<Utils::IRawAlloc> alloc;
        std::vector<unsigned char*> live;
    };

    TEST(BlockAlloc, BlocksComeFromPagesOrTheHeapByTheirRoundedSize)
    {
        struct Case
        {
            unsigned long request;
            std::size_t align;
            std::uint32_t magic;
            // The rounded request plus 8 header bytes. This sum, not the request, is compared with
            // the threshold: 49 rounds to 56, and 56 + 8 = 64 already goes to the heap.
            std::uint32_t blockSize;
        };
        // Threshold 64: block sizes up to 63 come from pages.
        const Case cases[] = {
            {13, 8, c_pageMagic, 24},   // 13 rounds up to 16
            {0, 8, c_pageMagic, 8},     // a bare header
            {16, 8, c_pageMagic, 24},   // already a multiple
            {55, 1, c_pageMagic, 63},   // one byte below the threshold
            {56, 1, c_heapMagic, 64},   // exactly the threshold
            {49, 8, c_heapMagic, 64},   // rounding reaches the threshold
            {1000, 8, c_heapMagic, 1008},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.request);
            // A new allocator for each case, because the alignment is fixed when the allocator is
            // made.
            Fixture f(MakeParams(256, 64, c.align));
            unsigned char* p = f.Alloc(c.request);
            const Header h = HeaderOf(p);
            EXPECT_EQ(h.magic, c.magic);
            EXPECT_EQ(h.blockSize, c.blockSize);
            // The trailer is found by going back to the header and adding the block size. For a
            // size of 24 that is 16 bytes after the returned pointer.
            EXPECT_EQ(ReadU32(p - 8 + h.blockSize), c_trailer) << "the trailer follows the usable bytes";
            // Fills right up to the trailer, so the rounding bytes belong to the caller too: a
            // request of 13 may be written for 16 bytes. One byte more would spoil the trailer.
            std::memset(p, 0xEE, c.blockSize - 8);    // every usable byte may be written
            EXPECT_EQ(f.handle.Validate(), "");
        }
    }

    TEST(BlockAlloc, PageBlocksLieBackToBackAndAFullPageIsLeftBehind)
    {
        // 128-byte pages hold 112 bytes; blocks of 24 need 24 + 4 free.
        Fixture f(MakeParams(128, 64));
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 5; ++i) blocks.push_back(f.Alloc(16));

        // The distance is 24 and not 28 because a page keeps one trailer, behind its last block.
        // The header of the next block is written where that trailer stood.
        for (int i = 1; i < 4; ++i) EXPECT_EQ(blocks[i], blocks[i - 1] + 24) << "block " << i;
        // After four blocks 16 bytes are left: the fifth starts a new page.
        EXPECT_NE(blocks[4], blocks[3] + 24);

        BlockAlloc::Stats stats = f.handle.UsageInfo();
        EXPECT_EQ(stats.m_pageAllocSize.Count(), 5u);
        EXPECT_EQ(stats.m_pageAllocSize.Sum(), 5 * 24);
        // The 16 bytes left on the first page are booked as waste once, when the fifth block finds
        // them too few for 24 + 4 and a new page is begun.
        ASSERT_EQ(stats.m_pageWasteSize.Count(), 1u);
        EXPECT_EQ(stats.m_pageWasteSize.Sum(), 112 - 4 * 24);

        // A small block never goes back to the old page.
        EXPECT_EQ(f.Alloc(0), blocks[4] + 24);
        EXPECT_EQ(f.handle.Validate(), "");
    }

    TEST(BlockAlloc, StatisticsBalanceWhenEverythingIsReleased)
    {
        BlockAlloc handle(MakeParams());
        boost::shared_ptr<Utils::IRawAlloc> alloc = handle.GetAlloc();
        // The question whether everything is released is not part of the raw interface, so the
        // pointer is cast down to the implementation behind it.
        auto* impl = static_cast<BlockAlloc::BlockAllocImpl*>(alloc.get());
        EXPECT_TRUE(impl->IsAllAllocationsFreed()) << "nothing allocated yet";
        EXPECT_EQ(handle.Validate(), "") << "intact before any allocation";

        std::vector<unsigned char*> blocks;
        // Rounded to 8 and with the header added, the block sizes are 16, 32, 48, 112 and 312. The
        // first three stay below the threshold of 64 and come from a page, the other two from the
        // heap.
        for (unsigned long size : {1UL, 20UL, 40UL, 100UL, 300UL}) blocks.push_back(alloc->Alloc(size));
        EXPECT_FALSE(impl->IsAllAllocationsFreed());
        // The loop stops one short, so the 300-byte request stays out. By then the page figures
        // balance, and the heap figures alone must keep the answer at false.
        for (std::size_t i = 0; i + 1 < blocks.size(); ++i) alloc->Free(blocks[i]);
        EXPECT_FALSE(impl->IsAllAllocationsFreed()) << "one heap block is still out";
        alloc->Free(blocks.back());

        const BlockAlloc::Stats stats = handle.UsageInfo();
        EXPECT_EQ(stats.m_pageAllocSize.Count(), 3u);
        EXPECT_EQ(stats.m_pageAllocSize.Sum(), 16 + 32 + 48);
        EXPECT_EQ(stats.m_pageFreeSize.Count(), stats.m_pageAllocSize.Count());
        EXPECT_EQ(stats.m_pageFreeSize.Sum(), stats.m_pageAllocSize.Sum());
        EXPECT_EQ(stats.m_heapAllocSize.Sum(), 112 + 312);
        EXPECT_EQ(stats.m_heapFreeSize.Sum(), stats.m_heapAllocSize.Sum());
        EXPECT_TRUE(impl->IsAllAllocationsFreed());
        // Released page blocks stay in their pages: the walk still counts them.
        EXPECT_EQ(handle.Validate(), "");
    }

    // What the exception hooks are offered while it lives: the dynamic type,
    // the message and whether a payload came with it.
    class RaisedRecorder : public ESS::ExceptionHook
    {
    public:
        struct Raised
        {
            std::string typeName;
            std::wstring msg;
            bool withPayload;
        };

        // Registers itself, so the scope of a recorder decides which exceptions it sees. It should
        // enclose just the call under test.
        RaisedRecorder() { ESS::RegisterHook(this); }

        void Hook(const ESS::BaseException* e) override
        {
            // The exception is dereferenced inside typeid to get its dynamic type rather than the
            // base class. Only values taken from it are stored, not the pointer, so they can be
            // read after the hook has returned.
            m_raised.push_back({typeid(*e).name(), e->Msg(), !e->Payload().empty()});
        }

        const std::vector<Raised>& All() const { return m_raised; }

    private:
        std::vector<Raised> m_raised;
    };

    // Each failed check is raised as the system raises its exceptions (the
    // hooks are offered an ESS::Exception with the check's text and an empty
    // payload) and its report is returned; the walk stops there.
    TEST(BlockAlloc, ValidateReportsDamagedPagesAndStops)
    {
        struct Case
        {
            std::string name;
            // Gets the first and the last of three 16-byte blocks on one page. Their headers lie
            // 24 bytes apart, and the page's trailer follows the last block at last + 16.
            std::function<void(unsigned char* first, unsigned char* last)> damage;
            std::string text;
        };
        const std::vector<Case> cases = {
            {"one byte past the last block", [](unsigned char*, unsigned char* last) { last[16] = 0; },
             "Page trail is corrupted."},
            {"a header with a wrong magic", [](unsigned char* first, unsigned char*) { first[-8] = 0; },
             "Corrupted memory block."},
            // The sizes that would make the walk loop for ever or leave the page.
            {"a block size of 0",
             [](unsigned char* first, unsigned char*) { std::memset(first - 4, 0, 4); }, "Corrupted memory block."},
            {"a block size beyond the page trail",
             [](unsigned char*, unsigned char* last) {
                 // The last block begins 48 bytes into the block area, so a size of 40 would end
                 // it at 88, while the page trail stands at 72.
                 const std::uint32_t size = 40;
                 std::memcpy(last - 4, &size, 4);
             },
             "Corrupted memory block."},
            {"a block size that skips a header",
             [](unsigned char* first, unsigned char*) {
                 // The second header lies 24 bytes after the first. A size of 32 leads the walk 8
                 // bytes too far, into the usable bytes of the second block, where it finds no
                 // header.
                 const std::uint32_t size = 32;
                 std::memcpy(first - 4, &size, 4);
             },
             "Corrupted memory block."},
            // A well-formed block of 24 bytes claimed where the free space
            // began, with the page trail moved behind it: no allocation made it.
            {"a block nobody allocated",
             [](unsigned char* first, unsigned char* last) {
                 // Steps back over the block header of 8 bytes and the page header of 16 to reach
                 // the start of the page.
                 unsigned char* page = first - 8 - 16;
                 unsigned char* trail = last + 16;
                 const std::uint32_t header[] = {c_pageMagic, 24};
                 // The new header takes the place of the old trailer and a new trailer goes 24
                 // bytes further on, just as a real allocation would leave them.
                 std::memcpy(trail, header, sizeof(header));
                 std::memcpy(trail + 24, &c_trailer, 4);
                 std::size_t available;
                 std::memcpy(&available, page + 8, sizeof(available));
                 // The page's count of free bytes must shrink with the forged block, or the trail
                 // would be looked for in the old place. The page now holds 4 * 24 = 96 bytes of
                 // blocks, while the allocations made 72.
                 available -= 24;
                 std::memcpy(page + 8, &available, sizeof(available));
             },
             "Paged blocks chain inconsistency."},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Fixture f(MakeParams(256, 64));
            unsigned char* first = f.Alloc(16);
            f.Alloc(16);
            unsigned char* last = f.Alloc(16);
            unsigned char saved[256];
            // The copy starts at the page header, 24 bytes before the first block, and takes 232
            // of the page's 256 bytes. The damage reaching furthest, the forged block with its
            // trailer, ends at 16 + 96 + 4 = 116, so all of it can be undone.
            std::memcpy(saved, first - 24, sizeof(saved) - 24);

            c.damage(first, last);
            std::string report;
            {
                // Lives for this one call, so the second validation below is not recorded.
                const RaisedRecorder recorder;
                report = f.handle.Validate();
                // Must stop the test when nothing was raised, because front() of an empty vector
                // is undefined.
                ASSERT_EQ(recorder.All().size(), 1u);
                const RaisedRecorder::Raised& raised = recorder.All().front();
                EXPECT_EQ(raised.typeName, typeid(ESS::Exception).name());
                EXPECT_EQ(raised.msg, std::wstring(c.text.begin(), c.text.end()));
                EXPECT_FALSE(raised.withPayload);
            }
            EXPECT_THAT(report, HasSubstr(c.text));
            // Needed beyond the check that follows: the fixture still releases all three blocks,
            // and a release with a damaged header is fatal.
            std::memcpy(first - 24, saved, sizeof(saved) - 24);
            EXPECT_EQ(f.handle.Validate(), "") << "undone";
        }
    }

    // A handle that allows detaching goes while a pointer lives; the
    // allocator serves on, whole, and goes with its last pointer.
    TEST(BlockAlloc, DetachedAllocatorLivesOnWithItsLastPointer)
    {
        BlockAlloc::Params params = MakeParams();
        params.m_allowDetach = true;
        // The allocator then checks itself when its last pointer goes, so the block below has to
        // be released before the reset.
        params.m_verifyOnDestroy = true;
        boost::shared_ptr<Utils::IRawAlloc> alloc;
        {
            BlockAlloc handle(params);
            alloc = handle.GetAlloc();
        }
        // A plain pointer that does not keep the allocator alive. It must not be used after the
        // reset at the end.
        auto* impl = static_cast<BlockAlloc::BlockAllocImpl*>(alloc.get());
        unsigned char* p = alloc->Alloc(10);
        EXPECT_EQ(HeaderOf(p).magic, c_pageMagic);
        std::memset(p, 0x7F, 10);
        EXPECT_EQ(impl->VerifyConsistency(), "");
        EXPECT_FALSE(impl->IsAllAllocationsFreed());
        alloc->Free(p);
        EXPECT_TRUE(impl->IsAllAllocationsFreed());
        EXPECT_EQ(impl->GetStats().m_pageFreeSize.Count(), 1u);

        // The weak pointer does not count as an owner, so it can tell that the reset destroyed the
        // allocator and that no other owner was left.
        const boost::weak_ptr<Utils::IRawAlloc> last = alloc;
        alloc.reset();
        EXPECT_TRUE(last.expired());
    }

    TEST(BlockAlloc, ThreadSafeAllocatorServesManyThreads)
    {
        BlockAlloc handle(MakeParams(4096, 64));
        boost::shared_ptr<Utils::IRawAlloc> alloc = handle.GetAlloc();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            // The pointer is captured by value, so each thread holds its own share of the
            // allocator while it runs.
            threads.emplace_back([alloc] {
                for (int i = 0; i < 2000; ++i)
                {
                    // Sizes run from 0 to 99, so both sources are used at once: requests up to 48
                    // make blocks of at most 56 bytes from pages, and from 49 on the block reaches
                    // 64 and comes from the heap.
                    unsigned char* p = alloc->Alloc(static_cast<unsigned long>(i % 100));
                    alloc->Free(p);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_TRUE(static_cast<BlockAlloc::BlockAllocImpl*>(alloc.get())->IsAllAllocationsFreed());
        EXPECT_EQ(handle.Validate(), "");
        alloc.reset();
    }

    TEST(BlockAllocDeath, DamageAndMisuseAreFatal)
    {
        // Both objects are static, so returning from the closure destroys neither, and the fatal
        // check that is seen belongs to the action. Each action is a lambda of its own type, which
        // gives each case its own pair of statics.
        const auto withAlloc = [](BlockAlloc::Params params, auto action) {
            return [params, action] {
                static BlockAlloc handle(params);
                static boost::shared_ptr<Utils::IRawAlloc> alloc = handle.GetAlloc();
                action(*alloc);
            };
        };
        BlockAlloc::Params singleThread = MakeParams();
        singleThread.m_threadSafe = false;
        BlockAlloc::Params verifying = MakeParams();
        verifying.m_verifyOnDestroy = true;

        // The first limits are met exactly. A page of 28 bytes equals 16 + 8 + 4, and the check
        // asks for more than that. A threshold of 238 allows page blocks of 237 bytes, which need
        // 237 + 4 = 241, while a 256-byte page has 240.
        TestSupport::ExpectDeaths({
            {"a page too small for one block", [] { BlockAlloc handle(MakeParams(28, 8)); }, SIGTERM,
             HasSubstr("m_params.m_pageSize > sizeof(PageHeader) + sizeof(BlockHeader) + sizeof(BlockTrailer)")},
            {"an alignment of 0", [] { BlockAlloc handle(MakeParams(256, 64, 0)); }, SIGTERM,
             HasSubstr("m_params.m_align > 0")},
            {"a threshold whose page blocks cannot fit a page", [] { BlockAlloc handle(MakeParams(256, 238)); },
             SIGTERM, HasSubstr("m_params.m_heapThreshold")},
            {"a request of 2 GiB", withAlloc(MakeParams(), [](Utils::IRawAlloc& a) { a.Alloc(0x80000000UL); }),
             SIGTERM, HasSubstr("size < c_maxRequest")},
            {"releasing a pointer whose header is damaged",
             withAlloc(MakeParams(), [](Utils::IRawAlloc& a) {
                 unsigned char* p = a.Alloc(16);
                 p[-8] = 1;
                 a.Free(p);
             }),
             SIGTERM, HasSubstr("BlockCheck(pBlock) && \"Corrupted memory block!\"")},
            {"a write past a heap block, found at its release",
             withAlloc(MakeParams(), [](Utils::IRawAlloc& a) {
                 unsigned char* p = a.Alloc(100);
                 // 100 rounds up to 104, so this is the first byte of the trailer. A write to
                 // bytes 100 to 103 would stay within the usable bytes and go unnoticed.
                 p[104] = 0;
                 a.Free(p);
             }),
             SIGTERM, HasSubstr("Header2Trailer(pBlock)->Check()")},
            {"releasing a page block twice more than allocated",
             withAlloc(MakeParams(), [](Utils::IRawAlloc& a) {
                 unsigned char* p = a.Alloc(16);
                 a.Free(p);
                 // The block stays in its page after the first release with its header whole, so
                 // the header check passes again. The totals give it away: 48 bytes released
                 // against 24 allocated.
                 a.Free(p);
             }),
             SIGTERM, HasSubstr("m_stats.m_pageFreeSize.Sum() <= m_stats.m_pageAllocSize.Sum()")},
            {"a single-thread allocator used on another thread",
             withAlloc(singleThread, [](Utils::IRawAlloc& a) { std::thread([&] { a.Alloc(1); }).join(); }),
             SIGTERM, HasSubstr("Current()")},
            {"the handle destroyed while a pointer lives",
             [] {
                 // Declared before the handle so that it is destroyed after it: the handle goes
                 // while this pointer still lives.
                 boost::shared_ptr<Utils::IRawAlloc> alloc;
                 BlockAlloc handle(MakeParams());
                 alloc = handle.GetAlloc();
             },
             SIGTERM, HasSubstr("m_impl->GetParams().m_allowDetach || ReadyForDelete()")},
            {"destroyed with a block still allocated",
             [verifying] {
                 BlockAlloc handle(verifying);
                 // The pointer is a temporary and is gone at the end of this statement, so the
                 // handle's check for living pointers passes and the check for unreleased blocks
                 // is reached.
                 handle.GetAlloc()->Alloc(8);
             },
             SIGTERM, HasSubstr("IsAllAllocationsFreed() && \"Probably there is a memory leak.\"")},
            {"destroyed with a damaged page",
             [verifying] {
                 BlockAlloc handle(verifying);
                 boost::shared_ptr<Utils::IRawAlloc> alloc = handle.GetAlloc();
                 unsigned char* p = alloc->Alloc(8);
                 // Released first, and the pointer dropped below, so that neither the leak nor a
                 // living pointer ends the process before the damaged trailer is found.
                 alloc->Free(p);
                 p[8] = 0;
                 alloc.reset();
             },
             SIGTERM, testing::AllOf(HasSubstr("Memory heap corruption: "), HasSubstr("Page trail is corrupted."))},
        });
    }
}
