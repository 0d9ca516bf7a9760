// The memory of messages: blocks freed on another thread go back to the
// thread that made them (in batches, or when the freeing thread hands them
// back), every size keeps its bytes, a store outlives its thread until its
// last block is back, and many threads making and freeing at once keep
// every block whole.

#include "iCore/MsgMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
    using Blocks = std::vector<void*>;

    Blocks AllocateMany(std::size_t count, std::size_t size)
    {
        Blocks blocks;
        for (std::size_t i = 0; i < count; ++i)
        {
            blocks.push_back(iCore::MsgMemory::Allocate(size));
        }
        return blocks;
    }

    void ReleaseAll(const Blocks& blocks)
    {
        for (void* block : blocks)
        {
            iCore::MsgMemory::Release(block);
        }
    }

    // Runs fn on a thread of its own, to its end.
    template<class Fn>
    void OnNewThread(Fn fn)
    {
        std::thread(fn).join();
    }

    // One thread that runs functions handed to it, one at a time, in order;
    // it keeps its per-thread state between them.
    class Worker
    {
    public:
        Worker() : m_thread([this] { Loop(); }) {}
        ~Worker()
        {
            Run(nullptr);
            m_thread.join();
        }

        // Runs fn on the worker and waits for it; null ends the worker.
        void Run(std::function<void()> fn)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_fn = std::move(fn);
            m_hasFn = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return !m_hasFn; });
        }

    private:
        void Loop()
        {
            for (;;)
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return m_hasFn; });
                const std::function<void()> fn = std::move(m_fn);
                if (fn)
                {
                    fn();
                }
                m_hasFn = false;
                m_cv.notify_all();
                if (!fn)
                {
                    return;
                }
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_cv;
        std::function<void()> m_fn;
        bool m_hasFn = false;
        std::thread m_thread;
    };

    std::size_t CountIn(const Blocks& blocks, const std::set<void*>& earlier)
    {
        return static_cast<std::size_t>(
            std::count_if(blocks.begin(), blocks.end(), [&](void* b) { return earlier.count(b) != 0; }));
    }
}

TEST(MsgMemory, BlocksFreedElsewhereGoBackToTheirMakerInBatches)
{
    struct Case
    {
        const char* name;
        std::size_t freed;
        bool handBack;        // the freeing thread calls ReturnGathered
        std::size_t reused;   // blocks the maker gets back
    };
    const Case cases[] = {
        {"a full batch goes back by itself", 32, false, 32},
        {"one short of a batch stays gathered", 31, false, 0},
        {"a short batch goes back when handed back", 31, true, 31},
        {"beyond a batch the rest waits for the next", 40, false, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Worker maker;
        Worker freer;
        Blocks first;
        maker.Run([&] { first = AllocateMany(c.freed, 40); });
        freer.Run([&] {
            ReleaseAll(first);
            if (c.handBack)
            {
                iCore::MsgMemory::ReturnGathered();
            }
        });
        Blocks second;
        maker.Run([&] { second = AllocateMany(c.freed, 40); });
        EXPECT_EQ(CountIn(second, std::set<void*>(first.begin(), first.end())), c.reused);
        maker.Run([&] { ReleaseAll(second); });
    }
}

TEST(MsgMemory, ABlockFreedOnItsOwnThreadIsReusedThereAtOnce)
{
    OnNewThread([] {
        void* a = iCore::MsgMemory::Allocate(100);
        iCore::MsgMemory::Release(a);
        void* b = iCore::MsgMemory::Allocate(90);
        EXPECT_EQ(a, b);
        // Another size class does not take it.
        void* c = iCore::MsgMemory::Allocate(200);
        EXPECT_NE(a, c);
        iCore::MsgMemory::Release(b);
        iCore::MsgMemory::Release(c);
    });
}

TEST(MsgMemory, EverySizeKeepsItsBytesAndAlignmentAcrossThreads)
{
    // Each class edge and both sides of it, and the heap beyond the largest.
    const std::size_t sizes[] = {0, 1, 48, 49, 112, 113, 240, 241, 496, 497, 4096};
    for (std::size_t size : sizes)
    {
        SCOPED_TRACE(size);
        Blocks blocks;
        OnNewThread([&] {
            blocks = AllocateMany(3, size);
            for (std::size_t i = 0; i < blocks.size(); ++i)
            {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 16, 0u);
                std::memset(blocks[i], static_cast<int>(0x40 + i), size);
            }
        });
        // The maker has ended: the blocks still hold what was written.
        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
            EXPECT_TRUE(std::all_of(bytes, bytes + size, [&](unsigned char b) { return b == 0x40 + i; }));
        }
        ReleaseAll(blocks);
        iCore::MsgMemory::ReturnGathered();
    }
}

TEST(MsgMemory, AStoreOutlivesItsThreadUntilItsLastBlockIsBack)
{
    // Blocks of an ended thread are freed by several threads, some gathered
    // past the end (by threads that end, or hand back, later); the leak
    // checker sees the store go with the last of them.
    Blocks blocks;
    OnNewThread([&] { blocks = AllocateMany(200, 64); });
    Worker late;
    OnNewThread([&] { ReleaseAll(Blocks(blocks.begin(), blocks.begin() + 70)); });
    late.Run([&] { ReleaseAll(Blocks(blocks.begin() + 70, blocks.begin() + 150)); });
    ReleaseAll(Blocks(blocks.begin() + 150, blocks.end()));
    iCore::MsgMemory::ReturnGathered();
    late.Run([] { iCore::MsgMemory::ReturnGathered(); });
}

TEST(MsgMemory, ManyMakersAndOneFreerKeepEveryBlockWhole)
{
    // Four makers hand stamped blocks to one freer, which checks each stamp
    // before it frees the block; the makers reuse what comes back.
    constexpr int Makers = 4;
    constexpr int PerMaker = 20000;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<void*> handed;
    int makersDone = 0;
    int bad = 0;

    std::thread freer([&] {
        for (;;)
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return !handed.empty() || makersDone == Makers; });
            if (handed.empty())
            {
                return;
            }
            std::deque<void*> batch;
            batch.swap(handed);
            lock.unlock();
            for (void* block : batch)
            {
                const auto* words = static_cast<const std::uint64_t*>(block);
                if (words[0] != ~words[1] || words[2] != words[0])
                {
                    ++bad;
                }
                iCore::MsgMemory::Release(block);
            }
        }
    });
    std::vector<std::thread> makers;
    for (int m = 0; m < Makers; ++m)
    {
        makers.emplace_back([&, m] {
            for (int i = 0; i < PerMaker; ++i)
            {
                const std::uint64_t stamp = (static_cast<std::uint64_t>(m) << 32) | static_cast<std::uint64_t>(i);
                auto* words = static_cast<std::uint64_t*>(iCore::MsgMemory::Allocate(24 + (i % 3) * 100));
                words[0] = stamp;
                words[1] = ~stamp;
                words[2] = stamp;
                const std::lock_guard<std::mutex> lock(mutex);
                handed.push_back(words);
                cv.notify_one();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            ++makersDone;
            cv.notify_one();
        });
    }
    for (auto& t : makers)
    {
        t.join();
    }
    freer.join();
    EXPECT_EQ(bad, 0);
}
