/*
 * Thread storage holds a heap cell around the shared pointer, so a thread's slot keeps a share of
 * its allocator until it is replaced or the thread ends.
 */
#include "Utils/ThreadAlloc.h"

#include "ESS/ErrorsSubsystem.h"

#include <QThreadStorage>

namespace Utils
{
    namespace
    {
        using Cell = boost::shared_ptr<IRawAlloc>;

        // One cell per thread, deleted (releasing its share) when the thread
        // ends.
        QThreadStorage<Cell*>& Slot()
        {
            static QThreadStorage<Cell*> slot;
            return slot;
        }
    }

    boost::shared_ptr<IRawAlloc> GetThreadAlloc()
    {
        if (!Slot().hasLocalData())
        {
            // The first read on a thread creates an empty cell, so the dereference below has a
            // target.
            Slot().setLocalData(new Cell());
        }
        return *Slot().localData();
    }

    void SetThreadAlloc(boost::shared_ptr<IRawAlloc> alloc)
    {
        // The storage deletes the previous cell.
        Slot().setLocalData(new Cell(std::move(alloc)));
    }

    // m_prev must read the slot before the body overwrites it.
    ThreadScopeAlloc::ThreadScopeAlloc(boost::shared_ptr<IRawAlloc> alloc) : m_prev(GetThreadAlloc()), m_cur(alloc)
    {
        SetThreadAlloc(std::move(alloc));
    }

    ThreadScopeAlloc::~ThreadScopeAlloc()
    {
        ESS_ASSERT(GetThreadAlloc() == m_cur);
        SetThreadAlloc(m_prev.lock());
    }
}
