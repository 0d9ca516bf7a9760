#include "Utils/AtomicTypes.h"

namespace Utils
{
    // Out of line, as the single moves they compile to on x86-64.
    int AtomicInt::AtomicLoad() const
    {
        return m_value.load(std::memory_order_acquire);
    }

    void AtomicInt::AtomicStore(int value)
    {
        m_value.store(value, std::memory_order_release);
    }
}
