#pragma once
// The per-thread allocator slot: each thread may name a raw allocator that
// code running on it should use. Utils::ThreadScopeAlloc installs one for a
// scope and puts back the one that was current at its beginning. Every
// operation touches only the calling thread's slot; a scope begins and ends
// on the same thread, and nested scopes end in reverse order.

#include "Utils/IRawAlloc.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace Utils
{
    // The calling thread's allocator; empty until one is set.
    boost::shared_ptr<IRawAlloc> GetThreadAlloc();
    void SetThreadAlloc(boost::shared_ptr<IRawAlloc> alloc);

    class ThreadScopeAlloc : boost::noncopyable
    {
    public:
        explicit ThreadScopeAlloc(boost::shared_ptr<IRawAlloc> alloc);
        // Fatal "GetThreadAlloc() == m_cur" when another allocator is current;
        // then restores the previous allocator, or none when it is gone.
        ~ThreadScopeAlloc();

    private:
        // Weak: the scope does not prolong the previous allocator's life.
        boost::weak_ptr<IRawAlloc> m_prev;
        boost::shared_ptr<IRawAlloc> m_cur;
    };
}
