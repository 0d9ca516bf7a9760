#pragma once
// TestSupport::NoDescriptorsLeft: a process with no descriptor left. While
// it lives, the descriptor limit is lowered to the highest descriptor open
// when it is made, plus one, and every descriptor below that limit is taken,
// so that the next one the process opens (a socket, an accepted connection,
// a file) is refused with EMFILE; FreeOne() gives one back. When it goes it
// closes what it still holds and restores the limit. The limit is the
// process's: a test that makes one runs in a process of its own, and owns it
// on one thread.

#include <sys/resource.h>

#include <vector>

namespace TestSupport
{
    // The sanitizer build's undefined-behaviour checks read an object's type
    // through a pipe of their own: with no descriptor left they report every
    // virtual call as made on a bad object. Tests that take every descriptor
    // skip themselves in that build.
    constexpr bool c_sanitizerNeedsDescriptors =
#if defined(__SANITIZE_ADDRESS__)
        true;
#else
        false;
#endif

    class NoDescriptorsLeft
    {
    public:
        NoDescriptorsLeft();
        ~NoDescriptorsLeft();
        NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
        NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

        // Closes one of the taken descriptors: the next open gets it.
        void FreeOne();

    private:
        rlimit m_saved{};
        std::vector<int> m_taken;
    };
}
