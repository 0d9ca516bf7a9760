#pragma once
// Utils::BlockAlloc: an allocator of raw memory blocks with integrity checks,
// behind Utils::IRawAlloc (so it can also be installed as a thread's
// allocator).
//
// Small blocks (block size, header included, below m_heapThreshold) are cut
// one after another from large pages, by moving one counter; they are never
// reused, and the pages are given back only when the allocator is destroyed.
// Larger blocks come one by one from the heap and go back at once. Every block
// has an 8-byte header {magic, block size} in front of its usable bytes and a
// 4-byte trailer after them; in a page the next block's header overwrites
// the previous trailer, so only the last trailer (the page trail) stays.
// A release checks the header (and a heap block's trailer); Validate walks
// every page. Five statistics count what was allocated and released.
//
// Layout in memory (machine byte order):
//   page:       PageHeader {next page, available bytes} (16), blocks..., trail
//   block:      BlockHeader {magic, block size} (8), usable bytes, trailer (4)
//   magics:     0x55555555 page block, 0xAAAAAAAA heap block; trailer 0x33333333
//
// Ownership: the BlockAlloc handle shares the allocator with every pointer
// that GetAlloc handed out. Unless m_allowDetach is set, the handle must be
// the last owner when it is destroyed. Threads: with m_threadSafe every
// operation takes one non-recursive mutex; otherwise every operation, and the
// destruction, must run on the thread that made the allocator.
//
// Misuse and damage found by an operation are fatal; Validate instead returns
// the report of the problem found (the hooks see it), or an empty text.

#include "Platform/PlatformTypes.h"
#include "Utils/IRawAlloc.h"
#include "Utils/StatisticElement.h"
#include "Utils/ThreadContextAssure.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Utils
{
    class BlockAlloc
    {
    public:
        struct Params
        {
            std::string m_label;        // carried along, not read
            std::size_t m_pageSize;     // bytes per page, its header included; above 28
            std::size_t m_heapThreshold;// block sizes from here on come from the heap; at most m_pageSize - 19
            bool m_threadSafe;
            std::size_t m_align;        // requests are rounded up to a multiple; at least 1
            bool m_allowDetach;         // the allocator may outlive this handle
            bool m_verifyOnDestroy;     // check pages and balance when destroyed
        };

        struct Stats
        {
            StatisticElementInt m_pageAllocSize{"", ""};    // block size of each page block cut
            StatisticElementInt m_heapAllocSize{"", ""};    // block size of each heap block taken
            StatisticElementInt m_pageWasteSize{"", ""};    // free bytes left behind when a new page starts
            StatisticElementInt m_pageFreeSize{"", ""};     // block size of each page block released
            StatisticElementInt m_heapFreeSize{"", ""};     // block size of each heap block released
        };

        class BlockAllocImpl;

        explicit BlockAlloc(const Params& params);
        // Fatal "m_impl->GetParams().m_allowDetach || ReadyForDelete()" while
        // a pointer from GetAlloc lives, unless detaching is allowed.
        ~BlockAlloc();
        BlockAlloc(const BlockAlloc&) = delete;
        BlockAlloc& operator=(const BlockAlloc&) = delete;

        boost::shared_ptr<IRawAlloc> GetAlloc() const;
        Stats UsageInfo() const;
        // Empty when the pages are intact; else the report of the problem.
        std::string Validate() const;

    private:
        bool ReadyForDelete() const;

        boost::shared_ptr<BlockAllocImpl> m_impl;
    };

    class BlockAlloc::BlockAllocImpl : public IRawAlloc, boost::noncopyable
    {
    public:
        // Fatal for a page too small for one block, an alignment of 0, or a
        // threshold that lets a page block outgrow an empty page.
        explicit BlockAllocImpl(const Params& params);
        // With m_verifyOnDestroy: fatal on damaged pages or blocks not
        // released. Then gives the pages back; heap blocks still allocated
        // stay untouched.
        ~BlockAllocImpl() override;

        const Params& GetParams() const { return m_params; }

        // A request of 2 GiB or more is fatal.
        unsigned char* Alloc(unsigned long size) override;
        void Free(unsigned char* block) override;

        // Walks the pages: empty when all is well, else the report of the
        // first failed check, which was raised to the exception hooks as an
        // ESS::Exception.
        std::string VerifyConsistency();
        bool IsAllAllocationsFreed() const;
        Stats GetStats() const;

    private:
        struct PageHeader;

        PageHeader* NewPage(PageHeader* next);
        Platform::byte* AllocPageBlock(PageHeader* pPage, std::size_t size) const;
        void CheckPages() const;

        PageHeader* m_pageList = nullptr;
        const Params m_params;
        Stats m_stats;
        const std::unique_ptr<IThreadContextAssure> m_threadAssure;
    };
}
