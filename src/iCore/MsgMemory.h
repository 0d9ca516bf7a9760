#pragma once
// iCore::MsgMemory: the memory of messages (iCore::MsgBase allocates every
// message here). Messages are usually made on one thread and deleted on
// another, the thread that ran them; a general-purpose heap then pays for
// each block twice across threads. Here each thread that makes messages
// keeps a store of blocks in four sizes and hands them out without a lock;
// a block freed on its own thread goes straight back to its store. A block
// freed on another thread is gathered there, with others of the same store,
// and the gathered blocks go back to their store together, with one atomic
// exchange, once 32 have come together (or when the freeing thread calls
// ReturnGathered, as a message thread does before it goes to sleep, or
// ends). The store takes its returned blocks in when its free list runs dry.
//
// A store lives as long as its thread, and after that until the last of its
// blocks comes back; blocks that come back then go to the heap. Blocks above
// the largest size, and blocks made while a thread is ending, come from the
// heap directly.
//
// Any thread; every operation touches only the calling thread's state,
// except the hand-over of gathered blocks to their store.

#include <cstddef>

namespace iCore::MsgMemory
{
    // At least `size` bytes aligned as the heap aligns; throws std::bad_alloc
    // when the heap is exhausted.
    void* Allocate(std::size_t size);
    // Frees a block from Allocate (null: nothing).
    void Release(void* block) noexcept;
    // Hands back at once what the calling thread has gathered for other
    // threads' stores.
    void ReturnGathered() noexcept;
}
