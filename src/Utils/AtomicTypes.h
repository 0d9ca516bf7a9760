#pragma once
// Utils::AtomicInt and Utils::AtomicBool: 32-bit counters and flags that
// several threads read and write without a lock. Loads have acquire and
// stores release ordering; nothing stronger is promised between two different
// variables. Increments and decrements are atomic read-modify-writes. Owned by
// value by whoever shares them; any thread.

#include <atomic>

namespace Utils
{
    class AtomicInt
    {
    public:
        explicit AtomicInt(int value = 0) : m_value(value) {}
        AtomicInt(const AtomicInt&) = delete;
        AtomicInt& operator=(const AtomicInt&) = delete;

        int AtomicLoad() const;
        void AtomicStore(int value);
        int Get() const { return AtomicLoad(); }

        // Both return the new value.
        int Inc() { return m_value.fetch_add(1, std::memory_order_acq_rel) + 1; }
        int Dec() { return m_value.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    private:
        std::atomic<int> m_value;
    };

    // Holds 0 (false) or 1 (true).
    class AtomicBool
    {
    public:
        explicit AtomicBool(bool value = false) : m_value(value ? 1 : 0) {}

        bool Get() const { return m_value.AtomicLoad() != 0; }
        void Set(bool value) { m_value.AtomicStore(value ? 1 : 0); }

    private:
        AtomicInt m_value;
    };
}
