/*
 * Copies what it needs of each offered exception into a mutex-guarded list, and hands readers a
 * copy of that list.
 */
#include "Support/HookSink.h"

#include <typeinfo>

namespace TestSupport
{
    HookSink::HookSink()
    {
        ESS::RegisterHook(this);
    }

    std::vector<HookSink::Record> HookSink::Records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

    void HookSink::Hook(const ESS::BaseException* e)
    {
        // Built before locking, so the mutex covers only the append.
        Record record{typeid(*e).name(), e->Msg(), e->WhatMsg()};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(std::move(record));
    }
}
