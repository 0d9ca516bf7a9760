#pragma once
// TestSupport::Journal: an ordered record of events that any thread may add
// to, and that a test reads or waits on until it holds a number of entries.
// Waits are bounded, so a missing event fails the test instead of hanging it.

#include "Support/WaitUntil.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
    class Journal
    {
    public:
        void Add(const std::string& entry);
        std::vector<std::string> Entries() const;
        // The entry at `index`, which must exist.
        std::string At(std::size_t index) const;
        std::size_t Size() const;
        // Waits until at least `count` entries exist; false after `limit`.
        bool WaitForSize(std::size_t count, std::chrono::milliseconds limit = kWaitLimit) const;

    private:
        mutable std::mutex m_mutex;
        mutable std::condition_variable m_cv;
        std::vector<std::string> m_entries;
    };
}
