/*
 * Hands out memory blocks from large pages and passes big requests to malloc one by one. A page is
 * filled from front to back and returned to the system as a whole in the destructor, while Free
 * releases a heap block at once. Each block starts with a header whose magic and size tell Free
 * and the consistency walk where it came from. Operations such as Alloc and Free open a
 * ThreadContextScope; NewPage, AllocPageBlock and CheckPages open none and count on their
 * caller's.
 */
#include "Utils/BlockAlloc.h"

#include "ESS/ErrorsSubsystem.h"

#include <boost/any.hpp>

#include <cstdlib>

namespace
{
    using Platform::byte;

    // Blocks may sit at any byte offset (m_align may be 1), so headers and
    // trailers are packed: every access to them is a byte-safe access.
    struct __attribute__((packed)) BlockHeader
    {
        enum Location : std::uint32_t
        {
            c_page = 0x55555555,
            c_heap = 0xAAAAAAAA,
        };

        std::uint32_t m_magic;
        std::uint32_t m_blockSize;  // usable bytes after rounding, plus this header
    };

    // On a page this marks the end of the last block and is overwritten by the next block's
    // header, so a page has one trailer at a time; a heap block has its own.
    struct __attribute__((packed)) BlockTrailer
    {
        static constexpr std::uint32_t c_value = 0x33333333;

        bool Check() const { return m_value == c_value; }

        std::uint32_t m_value;
    };

    static_assert(sizeof(BlockHeader) == 8 && sizeof(BlockTrailer) == 4);

    // Requests from here on are outside the allocator's 32-bit sizes.
    constexpr unsigned long c_maxRequest = 0x80000000UL;

    // m_blockSize includes the header, so it is also the distance to the trailer: a 16-byte
    // payload has m_blockSize 24 and its trailer at offset 24. The size must be set before this is
    // called.
    BlockTrailer* Header2Trailer(BlockHeader* pBlock)
    {
        return reinterpret_cast<BlockTrailer*>(reinterpret_cast<byte*>(pBlock) + pBlock->m_blockSize);
    }

    BlockHeader* Header(byte* block)
    {
        return reinterpret_cast<BlockHeader*>(block);
    }
}

namespace Utils
{
    struct BlockAlloc::BlockAllocImpl::PageHeader
    {
        PageHeader* m_nextPage;
        std::size_t m_availableBytes;   // free bytes at the end of the page
    };

    // ---------------------------------------------------------------------
    // The handle

    BlockAlloc::BlockAlloc(const Params& params) : m_impl(new BlockAllocImpl(params))
    {
    }

    BlockAlloc::~BlockAlloc()
    {
        // With m_allowDetach, allocators from GetAlloc may outlive the handle; they share
        // ownership, so the pages stay until the last of them goes.
        ESS_ASSERT(m_impl->GetParams().m_allowDetach || ReadyForDelete());
    }

    boost::shared_ptr<IRawAlloc> BlockAlloc::GetAlloc() const
    {
        return m_impl;
    }

    BlockAlloc::Stats BlockAlloc::UsageInfo() const
    {
        return m_impl->GetStats();
    }

    std::string BlockAlloc::Validate() const
    {
        return m_impl->VerifyConsistency();
    }

    bool BlockAlloc::ReadyForDelete() const
    {
        return m_impl.use_count() == 1;
    }

    // ---------------------------------------------------------------------
    // The allocator

    namespace
    {
        std::unique_ptr<IThreadContextAssure> MakeAssure(bool threadSafe)
        {
            if (threadSafe) return std::make_unique<MutexContextAssure>();
            return std::make_unique<AsserterContextAssure>();
        }
    }

    BlockAlloc::BlockAllocImpl::BlockAllocImpl(const Params& params)
        : m_params(params), m_threadAssure(MakeAssure(params.m_threadSafe))
    {
        // Checked first because the subtraction in the last check is unsigned and would wrap for a
        // page smaller than its header. With 4096-byte pages that check allows a threshold up to
        // 4077: a block of 4076 bytes and its trailer fill the 4080 bytes after the page header.
        ESS_ASSERT(m_params.m_pageSize > sizeof(PageHeader) + sizeof(BlockHeader) + sizeof(BlockTrailer));
        ESS_ASSERT(m_params.m_align > 0);
        // The largest page block (m_heapThreshold - 1) and its trailer fit an
        // empty page.
        ESS_ASSERT(m_params.m_heapThreshold + sizeof(BlockTrailer) <= m_params.m_pageSize - sizeof(PageHeader) + 1);
    }

    BlockAlloc::BlockAllocImpl::~BlockAllocImpl()
    {
        if (m_params.m_verifyOnDestroy)
        {
            const std::string problem = VerifyConsistency();
            if (!problem.empty())
            {
                ESS::DoAssert(L"Memory heap corruption: " + ESS::ToWide(problem), ESS_HERE, true);
            }
            ESS_ASSERT(IsAllAllocationsFreed() && "Probably there is a memory leak.");
        }

        ThreadContextScope scope(*m_threadAssure);
        while (m_pageList)
        {
            PageHeader* next = m_pageList->m_nextPage;
            std::free(m_pageList);
            m_pageList = next;
        }
    }

    BlockAlloc::BlockAllocImpl::PageHeader* BlockAlloc::BlockAllocImpl::NewPage(PageHeader* next)
    {
        static_assert(sizeof(PageHeader) == 16);
        void* memory = std::malloc(m_params.m_pageSize);
        if (!memory) throw std::bad_alloc();
        PageHeader* page = static_cast<PageHeader*>(memory);
        page->m_nextPage = next;
        // A new page has no trailer yet, so CheckPages would reject it; Alloc puts a block on it
        // within the same scope.
        page->m_availableBytes = m_params.m_pageSize - sizeof(PageHeader);
        return page;
    }

    unsigned char* BlockAlloc::BlockAllocImpl::Alloc(unsigned long size)
    {
        ThreadContextScope scope(*m_threadAssure);
        ESS_ASSERT(size < c_maxRequest);

        // Rounds the size, not the address: with m_align 8, a request of 13 has remainder 5 and
        // grows by 3 to 16, which gives a blockSize of 24. A request of 0 stays 0.
        if (size % m_params.m_align != 0) size += m_params.m_align - size % m_params.m_align;
        const std::size_t blockSize = size + sizeof(BlockHeader);

        // The compared size includes the header, as m_blockSize does, so BlockCheckAgainst can
        // later repeat the same test on the stored value.
        if (blockSize >= m_params.m_heapThreshold)
        {
            void* memory = std::malloc(size + sizeof(BlockHeader) + sizeof(BlockTrailer));
            if (!memory) throw std::bad_alloc();
            BlockHeader* pBlock = static_cast<BlockHeader*>(memory);
            pBlock->m_magic = BlockHeader::c_heap;
            pBlock->m_blockSize = static_cast<std::uint32_t>(blockSize);
            Header2Trailer(pBlock)->m_value = BlockTrailer::c_value;
            m_stats.m_heapAllocSize.Add(static_cast<int>(blockSize));
            return reinterpret_cast<byte*>(pBlock) + sizeof(BlockHeader);
        }

        if (!m_pageList) m_pageList = NewPage(nullptr);
        // Only the head page is tried. When the block and a trailer do not fit, what is left there
        // is booked as waste and not used again, even if a later small request would fit.
        if (m_pageList->m_availableBytes < size + sizeof(BlockHeader) + sizeof(BlockTrailer))
        {
            m_stats.m_pageWasteSize.Add(static_cast<int>(m_pageList->m_availableBytes));
            m_pageList = NewPage(m_pageList);
        }
        byte* block = AllocPageBlock(m_pageList, size);
        m_stats.m_pageAllocSize.Add(static_cast<int>(blockSize));
        return block + sizeof(BlockHeader);
    }

    Platform::byte* BlockAlloc::BlockAllocImpl::AllocPageBlock(PageHeader* pPage, std::size_t size) const
    {
        ESS_ASSERT(pPage->m_availableBytes >= size + sizeof(BlockTrailer));
        // The free bytes lie at the page's end, so the first one is at page size minus their
        // number: 4096 - 4056 = 40 after one 24-byte block. The previous trailer stood there, and
        // the new header replaces it.
        byte* block = reinterpret_cast<byte*>(pPage) + m_params.m_pageSize - pPage->m_availableBytes;
        BlockHeader* pBlock = Header(block);
        pBlock->m_magic = BlockHeader::c_page;
        pBlock->m_blockSize = static_cast<std::uint32_t>(size + sizeof(BlockHeader));
        pPage->m_availableBytes -= pBlock->m_blockSize;
        Header2Trailer(pBlock)->m_value = BlockTrailer::c_value;
        return block;
    }

    namespace
    {
        // Whether a header names a block this allocator could have made.
        bool BlockCheckAgainst(const BlockHeader* pBlock, std::size_t heapThreshold)
        {
            // Magic and size must agree: with a threshold of 1024, a size of 24 is valid with
            // c_page and rejected with c_heap.
            return (pBlock->m_magic == BlockHeader::c_heap && pBlock->m_blockSize >= heapThreshold) ||
                   (pBlock->m_magic == BlockHeader::c_page && pBlock->m_blockSize < heapThreshold);
        }
    }

    void BlockAlloc::BlockAllocImpl::Free(unsigned char* block)
    {
        ThreadContextScope scope(*m_threadAssure);
        BlockHeader* pBlock = Header(block - sizeof(BlockHeader));
        const auto BlockCheck = [this](const BlockHeader* p) { return BlockCheckAgainst(p, m_params.m_heapThreshold); };
        // Checked before the size is used, since a damaged size would send Header2Trailer to a
        // wrong address.
        ESS_ASSERT(BlockCheck(pBlock) && "Corrupted memory block!");

        // No trailer check for page blocks, because the header of a following block may have
        // replaced the trailer.
        if (pBlock->m_magic == BlockHeader::c_page)
        {
            // Page blocks are not reused; only the balance is kept.
            m_stats.m_pageFreeSize.Add(static_cast<int>(pBlock->m_blockSize));
            ESS_ASSERT(m_stats.m_pageFreeSize.Sum() <= m_stats.m_pageAllocSize.Sum());
            return;
        }

        ESS_ASSERT(pBlock->m_magic == BlockHeader::Location::c_heap);
        ESS_ASSERT(Header2Trailer(pBlock)->Check());
        m_stats.m_heapFreeSize.Add(static_cast<int>(pBlock->m_blockSize));
        ESS_ASSERT(m_stats.m_heapFreeSize.Sum() <= m_stats.m_heapAllocSize.Sum());
        std::free(pBlock);
    }

    void BlockAlloc::BlockAllocImpl::CheckPages() const
    {
        long total = 0;
        for (const PageHeader* page = m_pageList; page; page = page->m_nextPage)
        {
            const byte* start = reinterpret_cast<const byte*>(page);
            const byte* trail = start + m_params.m_pageSize - page->m_availableBytes;
            // The range tests come before the trailer is read, so that a damaged m_availableBytes
            // does not lead the read outside the page.
            if (page->m_availableBytes < sizeof(BlockTrailer) ||
                page->m_availableBytes > m_params.m_pageSize - sizeof(PageHeader) ||
                !reinterpret_cast<const BlockTrailer*>(trail)->Check())
            {
                ESS_THROW_PAYLOAD(ESS::Exception, L"Page trail is corrupted.", boost::any());
            }

            // A size below a bare header, or one that runs past the trail,
            // would loop for ever or leave the page: the walk stops there.
            for (const byte* p = start + sizeof(PageHeader); p < trail;)
            {
                const BlockHeader* pBlock = reinterpret_cast<const BlockHeader*>(p);
                if (static_cast<std::size_t>(trail - p) < sizeof(BlockHeader) ||
                    !BlockCheckAgainst(pBlock, m_params.m_heapThreshold) ||
                    pBlock->m_blockSize < sizeof(BlockHeader) ||
                    pBlock->m_blockSize > static_cast<std::size_t>(trail - p))
                {
                    ESS_THROW_PAYLOAD(ESS::Exception, L"Corrupted memory block.", boost::any());
                }
                total += pBlock->m_blockSize;
                p += pBlock->m_blockSize;
            }
        }

        // Freed page blocks stay in place, so the walk must add up to all bytes allocated on
        // pages, not to the balance of allocated and freed.
        const long allocated = m_stats.m_pageAllocSize.Empty() ? 0 : m_stats.m_pageAllocSize.Sum();
        if (total != allocated)
        {
            ESS_THROW_PAYLOAD(ESS::Exception, L"Paged blocks chain inconsistency.", boost::any());
        }
    }

    std::string BlockAlloc::BlockAllocImpl::VerifyConsistency()
    {
        ThreadContextScope scope(*m_threadAssure);
        // CheckPages reports by exception; here that becomes the returned text, and an empty text
        // means no problem was found. Heap blocks are not walked, as no list of them is kept.
        try
        {
            CheckPages();
        }
        catch (const ESS::Exception& e)
        {
            return e.what();
        }
        return std::string();
    }

    namespace
    {
        bool Balanced(const StatisticElementInt& allocated, const StatisticElementInt& freed)
        {
            // Two empty elements balance, one empty element does not. Otherwise count and sum must
            // both match: 24 and 40 allocated against 24 and 24 freed agree in count only.
            if (allocated.Empty() || freed.Empty()) return allocated.Empty() && freed.Empty();
            return allocated.Count() == freed.Count() && allocated.Sum() == freed.Sum();
        }
    }

    bool BlockAlloc::BlockAllocImpl::IsAllAllocationsFreed() const
    {
        ThreadContextScope scope(*m_threadAssure);
        return Balanced(m_stats.m_pageAllocSize, m_stats.m_pageFreeSize) &&
               Balanced(m_stats.m_heapAllocSize, m_stats.m_heapFreeSize);
    }

    BlockAlloc::Stats BlockAlloc::BlockAllocImpl::GetStats() const
    {
        ThreadContextScope scope(*m_threadAssure);
        return m_stats;
    }
}
