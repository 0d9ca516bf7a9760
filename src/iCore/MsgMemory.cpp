#include "iCore/MsgMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace iCore::MsgMemory
{
    namespace
    {
        // Block sizes, the header included.
        constexpr std::size_t ClassBytes[] = {64, 128, 256, 512};
        constexpr unsigned Classes = sizeof(ClassBytes) / sizeof(ClassBytes[0]);
        constexpr unsigned NoClass = Classes;
        // Blocks freed elsewhere go back to their store this many at a time.
        constexpr unsigned BatchSize = 32;
        // Stores a thread gathers blocks for at the same time.
        constexpr unsigned GatherSlots = 4;
        // Free blocks a store keeps ready per size; more go to the heap.
        constexpr unsigned MaxReady = 1024;

        class Store;

        // In front of every block's usable bytes.
        struct alignas(16) Header
        {
            // The owning store with the size class in its low bits; 0 for a
            // heap block.
            std::uintptr_t ownerAndClass;
            // The next block of a chain while the block is free.
            Header* next;
        };
        static_assert(sizeof(Header) == 16);

        constexpr std::uintptr_t ClassMask = 63;  // stores are aligned to 64

        // Marks a store whose thread has ended (never a block).
        Header ClosedMark;

        unsigned ClassOfSize(std::size_t size)
        {
            for (unsigned c = 0; c < Classes; ++c)
            {
                if (size <= ClassBytes[c] - sizeof(Header))
                {
                    return c;
                }
            }
            return NoClass;
        }

        Store* OwnerOf(const Header* h)
        {
            return reinterpret_cast<Store*>(h->ownerAndClass & ~ClassMask);
        }

        // Free blocks are poisoned for the address sanitizer: a message used
        // after its deletion is reported as on the heap.
#if defined(__SANITIZE_ADDRESS__)
        std::size_t UsableBytes(const Header* h)
        {
            return ClassBytes[h->ownerAndClass & ClassMask] - sizeof(Header);
        }

        void Poison(Header* h)
        {
            ASAN_POISON_MEMORY_REGION(h + 1, UsableBytes(h));
        }

        void Unpoison(Header* h)
        {
            ASAN_UNPOISON_MEMORY_REGION(h + 1, UsableBytes(h));
        }
#else
        void Poison(Header*) {}
        void Unpoison(Header*) {}
#endif

        Header* HeapBlock(std::size_t bytes)
        {
            void* memory = std::malloc(bytes);
            if (memory == nullptr)
            {
                throw std::bad_alloc();
            }
            return static_cast<Header*>(memory);
        }

        void FreeStoreBlock(Header* h)
        {
            Unpoison(h);
            std::free(h);
        }

        // Frees `count` blocks of a chain, whatever follows them.
        void FreeChain(Header* head, unsigned long count)
        {
            for (; count > 0; --count)
            {
                Header* next = head->next;
                FreeStoreBlock(head);
                head = next;
            }
        }

        // The blocks of one thread. Take, Keep and Close belong to the
        // thread; Return to any thread.
        class alignas(64) Store
        {
        public:
            Header* Take(unsigned c)
            {
                if (m_ready[c] == nullptr)
                {
                    TakeReturned();
                }
                Header* h = m_ready[c];
                if (h != nullptr)
                {
                    m_ready[c] = h->next;
                    --m_readyCount[c];
                }
                else
                {
                    h = HeapBlock(ClassBytes[c]);
                    h->ownerAndClass = reinterpret_cast<std::uintptr_t>(this) | c;
                }
                ++m_outstanding;
                Unpoison(h);
                return h;
            }

            // A block of this store freed on its thread.
            void Keep(Header* h)
            {
                --m_outstanding;
                MakeReady(h);
            }

            // Blocks of this store freed elsewhere, chained head .. tail.
            void Return(Header* head, Header* tail, unsigned count)
            {
                Header* top = m_returned.load(std::memory_order_relaxed);
                for (;;)
                {
                    if (top == &ClosedMark)
                    {
                        FreeChain(head, count);
                        Settle(count);
                        return;
                    }
                    tail->next = top;
                    if (m_returned.compare_exchange_weak(top, head, std::memory_order_release,
                                                         std::memory_order_relaxed))
                    {
                        return;
                    }
                }
            }

            // The thread ends: every free block goes to the heap, and the
            // store itself goes with the last of its blocks.
            void Close()
            {
                Header* returned = m_returned.exchange(&ClosedMark, std::memory_order_acquire);
                while (returned != nullptr)
                {
                    Header* next = returned->next;
                    --m_outstanding;
                    FreeStoreBlock(returned);
                    returned = next;
                }
                for (unsigned c = 0; c < Classes; ++c)
                {
                    FreeChain(m_ready[c], m_readyCount[c]);
                }
                // Returns that find the store closed count down from here.
                Settle(-m_outstanding);
            }

        private:
            void MakeReady(Header* h)
            {
                const unsigned c = static_cast<unsigned>(h->ownerAndClass & ClassMask);
                if (m_readyCount[c] >= MaxReady)
                {
                    FreeStoreBlock(h);
                    return;
                }
                h->next = m_ready[c];
                m_ready[c] = h;
                ++m_readyCount[c];
            }

            void TakeReturned()
            {
                if (m_returned.load(std::memory_order_relaxed) == nullptr)
                {
                    return;
                }
                Header* h = m_returned.exchange(nullptr, std::memory_order_acquire);
                while (h != nullptr)
                {
                    Header* next = h->next;
                    Keep(h);
                    h = next;
                }
            }

            // Whoever brings the count of a closed store's absent blocks to
            // zero deletes it.
            void Settle(long count)
            {
                if (m_absentAfterClose.fetch_sub(count, std::memory_order_acq_rel) == count)
                {
                    delete this;
                }
            }

            // The thread's side.
            Header* m_ready[Classes] = {};
            unsigned m_readyCount[Classes] = {};
            long m_outstanding = 0;
            // Written by other threads, on lines of their own.
            alignas(64) std::atomic<Header*> m_returned{nullptr};
            alignas(64) std::atomic<long> m_absentAfterClose{0};
        };

        // A chain of another store's blocks gathered by this thread.
        struct Gathered
        {
            Store* store = nullptr;
            Header* head = nullptr;
            Header* tail = nullptr;
            unsigned count = 0;
        };

        class ThreadState
        {
        public:
            ThreadState() = default;
            ~ThreadState();
            ThreadState(const ThreadState&) = delete;
            ThreadState& operator=(const ThreadState&) = delete;

            Store* OwnStore() const { return m_store; }
            Store& MakeOwnStore()
            {
                if (m_store == nullptr)
                {
                    m_store = new Store();
                }
                return *m_store;
            }

            void Gather(Store* owner, Header* h)
            {
                Gathered* slot = nullptr;
                Gathered* unused = nullptr;
                for (Gathered& g : m_gathered)
                {
                    if (g.store == owner)
                    {
                        slot = &g;
                        break;
                    }
                    if (g.store == nullptr && unused == nullptr)
                    {
                        unused = &g;
                    }
                }
                if (slot == nullptr)
                {
                    slot = unused;
                }
                if (slot == nullptr)
                {
                    slot = &m_gathered[m_nextEvicted];
                    m_nextEvicted = (m_nextEvicted + 1) % GatherSlots;
                    Hand(*slot);
                }
                slot->store = owner;
                h->next = slot->head;
                slot->head = h;
                if (slot->tail == nullptr)
                {
                    slot->tail = h;
                }
                if (++slot->count >= BatchSize)
                {
                    Hand(*slot);
                }
            }

            void HandAll()
            {
                for (Gathered& g : m_gathered)
                {
                    Hand(g);
                }
            }

        private:
            static void Hand(Gathered& g)
            {
                if (g.count > 0)
                {
                    g.store->Return(g.head, g.tail, g.count);
                }
                g = Gathered();
            }

            Store* m_store = nullptr;
            Gathered m_gathered[GatherSlots];
            unsigned m_nextEvicted = 0;
        };

        thread_local ThreadState* t_state = nullptr;
        thread_local bool t_ended = false;

        ThreadState::~ThreadState()
        {
            t_state = nullptr;
            t_ended = true;
            HandAll();
            if (m_store != nullptr)
            {
                m_store->Close();
            }
        }

        // Null once the thread's state has gone with the thread.
        ThreadState* CurrentState()
        {
            if (t_state == nullptr && !t_ended)
            {
                static thread_local ThreadState state;
                t_state = &state;
            }
            return t_state;
        }
    }

    void* Allocate(std::size_t size)
    {
        const unsigned c = ClassOfSize(size);
        ThreadState* state = c == NoClass ? nullptr : CurrentState();
        if (state == nullptr)
        {
            Header* h = HeapBlock(sizeof(Header) + size);
            h->ownerAndClass = 0;
            return h + 1;
        }
        return state->MakeOwnStore().Take(c) + 1;
    }

    void Release(void* block) noexcept
    {
        if (block == nullptr)
        {
            return;
        }
        Header* h = static_cast<Header*>(block) - 1;
        Store* owner = OwnerOf(h);
        if (owner == nullptr)
        {
            std::free(h);
            return;
        }
        Poison(h);
        ThreadState* state = CurrentState();
        if (state == nullptr)
        {
            owner->Return(h, h, 1);
        }
        else if (state->OwnStore() == owner)
        {
            owner->Keep(h);
        }
        else
        {
            state->Gather(owner, h);
        }
    }

    void ReturnGathered() noexcept
    {
        if (t_state != nullptr)
        {
            t_state->HandAll();
        }
    }
}
